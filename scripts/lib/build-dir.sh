# Sourced by every script that configures a build folder, so that all are configured one way:
# with Ninja, through the machine's compiler cache when it has one, CMake's output kept in the
# folder's configure.log (its warnings and errors on stderr as they come) and shown whole when
# configuring fails. Run from the top of the tree.

# build_dir_configure [--refresh] DIR [OPTION...] [-- OPTION...]
#   A new DIR is configured with every OPTION. A DIR configured before regenerates itself when a
#   CMakeLists.txt changes (ninja sees to it), so only the options after "--" are applied to it,
#   and CMake runs again only when there are some, or always with --refresh (which also picks up
#   what no build rule tracks). Returns 1 when configuring fails.
build_dir_configure() {
    local refresh=false
    if [[ ${1:-} == --refresh ]]; then
        refresh=true
        shift
    fi
    local dir=$1
    shift
    local options=() later=()
    while [[ $# -gt 0 && $1 != -- ]]; do
        options+=("$1")
        shift
    done
    [[ $# -gt 0 ]] && shift
    later=("$@")
    local run
    if [[ ! -f $dir/build.ninja ]]; then
        local launcher=()
        # A compiler cache, when the machine has one, makes rebuilds in other checkouts cheap.
        command -v ccache >/dev/null &&
            launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
        run=(cmake -S . -B "$dir" -G Ninja "${options[@]}" "${launcher[@]}" "${later[@]}")
    elif $refresh || [[ ${#later[@]} -gt 0 ]]; then
        run=(cmake "$dir" "${later[@]}")
    else
        return 0
    fi
    mkdir -p "$dir"
    "${run[@]}" >"$dir"/configure.log || { cat "$dir"/configure.log >&2; return 1; }
}
