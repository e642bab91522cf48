# The same job as tlac with its default options, line by line in awk.
{
    sub(/\r+$/, "")
    instruction = 0
    n = length($0)
    if (n >= 2 && substr($0, 1, 1) ~ /[ \t]/) {
        first = match($0, /[^ \t]/)
        c = first ? substr($0, first, 1) : substr($0, n, 1)
        instruction = c != "@" && c != "."
    }
    print
    if (instruction) print " DEBUG_CODE"
}
END { print "" }
