# Ports of the end-to-end scripts' servers, sourced by each.
# free_port: a loopback port that was free a moment ago.
free_port() {
  python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])'
}
# holds_listener PORT PID: process PID holds the socket listening on PORT
# (the kernel's table of IPv4 sockets, state 0A, and the process's files).
# A port found free may be taken meanwhile by another test's server, which
# answers on it while the one started here fails to bind.
holds_listener() {
  local hex inode
  hex=$(printf '%04X' "$1")
  for inode in $(awk -v port=":$hex" '$4 == "0A" && substr($2, length($2) - 4) == port { print $10 }' /proc/net/tcp); do
    find "/proc/$2/fd" -lname "socket:\[$inode\]" 2>/dev/null | grep -q . && return 0
  done
  return 1
}
