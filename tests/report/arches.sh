# Sourced by the report tests that run on every architecture. arch_tools ARCH sets `prefix`
# (of the cross tools) and `run` (what runs a program: nothing, or qemu-user), exports
# QEMU_LD_PREFIX, and sets `missing` to a tool or machine that is not there (empty if none).
arch_tools() {
    case $1 in
    x86_64) prefix='' run=() ;;
    aarch64) prefix=aarch64-linux-gnu- run=(qemu-aarch64) ;;
    arm) prefix=arm-linux-gnueabihf- run=(qemu-arm) ;;
    riscv64) prefix=riscv64-linux-gnu- run=(qemu-riscv64) ;;
    esac
    missing=
    local tool
    for tool in "${prefix}gcc" "${prefix}gcov" readelf "${run[@]}"; do
        command -v "$tool" >/dev/null || missing=$tool
    done
    [ "$1" != x86_64 ] || [ "$(uname -m)" = x86_64 ] || missing="an x86-64 machine"
    if [ -n "$prefix" ]; then export QEMU_LD_PREFIX=/usr/${prefix%-}; fi
}
