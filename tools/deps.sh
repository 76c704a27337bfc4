# Sourced by the build scripts: makes sure the Debian packages the build
# needs are there. As root it installs what is missing; otherwise it names
# the packages to install and stops.
tw_need_packages() {
  local missing=()
  local pkg
  for pkg in "$@"; do
    dpkg-query -W -f='${Status}' "$pkg" 2>/dev/null | grep -q 'install ok installed' ||
      missing+=("$pkg")
  done
  [ ${#missing[@]} -eq 0 ] && return 0
  if [ "$(id -u)" -eq 0 ]; then
    echo "Installing ${missing[*]} ..."
    export DEBIAN_FRONTEND=noninteractive
    apt-get update -qq && apt-get install -y -qq "${missing[@]}" >/dev/null || {
      echo "could not install: ${missing[*]}" >&2
      return 1
    }
  else
    echo "Please install these Debian packages first (as root):" >&2
    echo "  apt-get install ${missing[*]}" >&2
    return 1
  fi
}

# Shared-memory clocks that faketime's library left behind for processes
# killed with SIGKILL (see tests/e2e/lib.sh): a new process that gets the
# same id would fail to start its faked clock, so tests would fail at
# random. Only those whose process is gone are removed.
tw_clean_faketime_leftovers() {
  local f pid
  for f in /dev/shm/faketime_shm_* /dev/shm/sem.faketime_sem_*; do
    [ -e "$f" ] || continue
    pid=${f##*_}
    [ -d "/proc/$pid" ] || rm -f "$f"
  done
}
