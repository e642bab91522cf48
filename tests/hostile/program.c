/* A program used the way careless or hostile users use one, traced and untraced: each mode is
 * one way of ending, of handling signals or of treating descriptors. */
#define _GNU_SOURCE
#include <fcntl.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/wait.h>
#include <unistd.h>

static struct sigaction replaced;
static volatile sig_atomic_t calls;

/* Chains to the action it replaced, as crash reporters do; a loop would show as many calls. */
static void chain(int signal_number) {
    calls++;
    write(1, "handler\n", 8);
    if (calls > 3)
        _exit(99);
    if (replaced.sa_handler == SIG_DFL) {
        signal(signal_number, SIG_DFL);
        raise(signal_number);
    } else if (replaced.sa_handler != SIG_IGN) {
        replaced.sa_handler(signal_number);
    }
}

static void install(int flags) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = chain;
    action.sa_flags = flags;
    sigaction(SIGTERM, &action, &replaced);
}

int main(int argc, char** argv) {
    const char* mode = argc > 1 ? argv[1] : "";
    if (strcmp(mode, "nodefer") == 0) {
        install(SA_NODEFER);
        raise(SIGTERM);
    } else if (strcmp(mode, "resethand") == 0) {
        install(SA_RESETHAND);
        raise(SIGTERM);
    } else if (strcmp(mode, "alarm") == 0) {
        alarm(1);
        pause();
    } else if (strcmp(mode, "wait") == 0) {
        puts("waiting");
        fflush(stdout);
        sleep(2);
    } else if (strcmp(mode, "pipe") == 0) {
        for (int i = 0; i < 100000; i++)
            printf("line %d\n", i);
    } else if (strcmp(mode, "vfork") == 0) {
        pid_t child = vfork();
        if (child == 0) {
            execl(argv[0], argv[0], "child", (char*)0);
            _exit(127);
        }
        int status;
        waitpid(child, &status, 0);
        printf("child status %d\n", WEXITSTATUS(status));
    } else if (strcmp(mode, "closeall") == 0) {
        puts("closing");
        fflush(stdout);
        for (int fd = 0; fd < 1024; fd++)
            close(fd);
    } else if (strcmp(mode, "dup2") == 0 && argc > 2) {
        int fd = open(argv[2], O_WRONLY | O_CREAT | O_TRUNC, 0644);
        for (int to = 3; to < 64; to++)
            if (to != fd)
                dup2(fd, to);
        dup2(fd, 1);
    }
    printf("end %s\n", mode);
    return 0;
}
