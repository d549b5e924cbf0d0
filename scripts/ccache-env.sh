# Sourced by the build scripts: one cache shared by every clone on this machine.
export CCACHE_DIR="${CCACHE_DIR:-/var/cache/vesk-ccache}"
mkdir -p "$CCACHE_DIR" 2>/dev/null || export CCACHE_DIR="$HOME/.cache/vesk-ccache"
export CCACHE_SLOPPINESS="pch_defines,time_macros,include_file_mtime,include_file_ctime"
export CCACHE_MAXSIZE="${CCACHE_MAXSIZE:-8G}"
