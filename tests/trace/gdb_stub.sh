# Sourced by the tests that attach gdb to QEMU's gdb stub: qemu takes its time to listen on a
# loaded machine, and gdb, started too soon, finds the port closed.
# wait_listening PORT PID: waits until PID, or a child of it (qemu under timeout), listens on
# TCP port PORT, 10 s at most; fails at once when PID has ended (a port that another holds).
wait_listening() {
    local port tries inodes holder inode
    port=$(printf '%04X' "$1")
    for ((tries = 0; tries < 200; tries++)); do
        # The inodes of the sockets that listen on PORT (state 0A).
        inodes=$(awk -v port=":$port" '$2 ~ port "$" && $4 == "0A" { print $10 }' \
            /proc/net/tcp /proc/net/tcp6 2>/dev/null)
        for holder in "$2" $(cat /proc/"$2"/task/*/children 2>/dev/null); do
            for inode in $inodes; do
                ls -l /proc/"$holder"/fd 2>/dev/null | grep -q "socket:\[$inode\]" && return 0
            done
        done
        kill -0 "$2" 2>/dev/null || return 1
        sleep 0.05
    done
    return 1
}
