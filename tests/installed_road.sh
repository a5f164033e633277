#!/usr/bin/env bash
# The installed road: the package installed on this machine as seen from a mount
# namespace of the test's own (overlays on /usr, /etc and /var, a fresh /home,
# all gone when it ends), then used as an operator would: the programs start,
# braxel makes the user's data folder and fills its LANGUAGE, braxel-cli compiles
# there, and two operators' runs land in the one station record.
#   tests/installed_road.sh PACKAGE.deb BUILD_BIN_DIR (for devsim)
set -euo pipefail
deb=$(realpath "$1")
bin=$(realpath "$2")
if [ "$(id -u)" -ne 0 ] || ! unshare -m true 2>/dev/null; then
    echo "installed road: SKIPPED (needs root and mount namespaces, which this machine does not allow)"
    exit 0
fi
work=$(mktemp -d /tmp/braxel-installed.XXXXXX)
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cp "$bin/devsim" "$work/devsim"

unshare -m --propagation private bash -s "$deb" "$work" <<'INNER'
set -euo pipefail
deb=$1 work=$2
fail() { echo "installed road: FAILED: $*" >&2; exit 1; }
# Asks every 100 ms until the command holds; only a hang takes the minute.
wait_for() {
    for _ in $(seq 600); do "$@" && return 0; sleep 0.1; done
    return 1
}
for d in usr etc var; do
    mkdir -p "$work/$d-up" "$work/$d-work"
    mount -t overlay overlay -o "lowerdir=/$d,upperdir=$work/$d-up,workdir=$work/$d-work" "/$d"
done
mount -t tmpfs tmpfs /home

dpkg -i "$deb" >/dev/null || fail "dpkg -i"
[ "$(stat -c '%G %a' /var/lib/braxel)" = "braxel 2775" ] || fail "station folder: $(stat -c '%G %a' /var/lib/braxel)"
for u in alice bob carol; do useradd -m "$u"; done
usermod -aG braxel alice
usermod -aG braxel bob

# As USER, with a clean environment (no BRAXEL_HOME, no display).
as_user() {
    local u=$1
    user_cmd=(setpriv --reuid="$u" --regid="$u" --init-groups
        env -i HOME="/home/$u" PATH=/usr/bin:/bin QT_QPA_PLATFORM=offscreen BRAXEL_WEB_HOST=127.0.0.1:9 LANG=C.UTF-8)
}
as() {
    local user_cmd
    as_user "$1"; shift
    "${user_cmd[@]}" "$@"
}
# As `as`, in the background, its output dropped. setpriv and env each exec the next,
# so the pid kept is the program's own: a shell between them would be what a kill
# reaches, and the program would outlive the test as its user.
started=() # ended and waited for by stop_all, which the test's end calls too
start_as() {
    local user_cmd
    as_user "$1"; shift
    "${user_cmd[@]}" "$@" >/dev/null 2>&1 &
    started+=($!)
    wait_for runs "$!" "$(readlink -f "$(command -v "$1")")" || fail "$1 is not what runs as pid $!"
}
runs() { [ "$(readlink "/proc/$1/exe" 2>/dev/null)" = "$2" ]; }
stop_all() {
    local p
    for p in "${started[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${started[@]}"; do wait "$p" 2>/dev/null || true; done
    started=()
}
trap stop_all EXIT

for p in braxel braxel-cli serflash; do
    as alice "$p" --version | grep -q "^$p " || fail "$p --version"
done
man -l /usr/share/man/man1/braxel-cli.1.gz 2>/dev/null | grep -q "EXIT STATUS" || fail "man braxel-cli"

# Completion as bash does it, from the installed files.
complete_line() {
    as alice bash -c '
        source /usr/share/bash-completion/bash_completion
        source /usr/share/bash-completion/completions/$1
        COMP_LINE=$2; COMP_POINT=${#COMP_LINE}
        read -ra COMP_WORDS <<< "$COMP_LINE"; [[ $COMP_LINE == *" " ]] && COMP_WORDS+=("")
        COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
        _${1//-/_} "$1" "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
        printf "%s\n" "${COMPREPLY[@]}"' _ "$@"
}
[ "$(complete_line braxel-cli "braxel-cli fl")" = flash ] || fail "completion of a command"
complete_line braxel-cli "braxel-cli flash --" | grep -qx -- "--no-read-back" || fail "completion of an option"
[ "$(complete_line braxel-cli "braxel-cli flash x --what c")" = configuration ] || fail "completion of a value"
[ "$(complete_line braxel-cli "braxel-cli records --outcome Dev")" = 'Device\ Not\ Found' ] || fail "completion of a value with spaces"
[ "$(complete_line serflash "serflash /dev/null F")" = FW ] || fail "serflash completion"

# braxel's first start makes the data folder and fills LANGUAGE.
data=/home/alice/.local/share/braxel
start_as alice braxel
wait_for test -f "$data/LANGUAGE/English.lng" || true # said below
stop_all
[ -f "$data/LANGUAGE/English.lng" ] || fail "braxel did not fill $data/LANGUAGE"
echo "installed road: braxel made $data and filled LANGUAGE ($(ls "$data/LANGUAGE" | wc -l) files)"

# Each operator: a configuration and a firmware file in the own data folder, a device.
for u in alice bob carol; do
    d=/home/$u/.local/share/braxel
    as "$u" mkdir -p "$d/MASTER" "$d/PROJECTS/Line 7"
    as "$u" sh -c "head -c 4096 /dev/zero | tr '\\0' '\\132' > '$d/MASTER/sim74390.sim'"
    as "$u" braxel-cli compile "$d/PROJECTS/Line 7" >/dev/null 2>&1 || fail "$u: braxel-cli compile"
    [ "$(od -An -tx1 "$d/PROJECTS/Line 7/bin/bank2.bin" | tr -d ' ')" = 0900000900000303 ] || fail "$u: bank2.bin"
    start_as "$u" "$work/devsim" --link "/home/$u/dev"
    wait_for test -e "/home/$u/dev" || fail "$u: devsim made no /home/$u/dev"
    as "$u" braxel-cli flash "$d/PROJECTS/Line 7" --ports "/home/$u/dev" --label "$u" >/dev/null || fail "$u: braxel-cli flash"
done
stop_all

# alice and bob wrote the one station record, carol (not in the group) her own.
records=$(as bob braxel-cli records --csv)
echo "$records" | grep -q ",alice," && echo "$records" | grep -q ",bob," || fail "station record: $records"
echo "$records" | grep -q ",carol," && fail "carol's record in the station's"
as carol braxel-cli records --csv | grep -q ",carol," || fail "carol's own record"
[ -f /home/carol/.local/share/braxel/records.sqlite ] || fail "carol's record file"
[ ! -e /home/alice/.local/share/braxel/records.sqlite ] || fail "alice's record outside the station folder"
echo "installed road: station record $(stat -c '%n %U:%G %a' /var/lib/braxel/records.sqlite)"
echo "$records" | cut -d, -f3,4,15 | sed 's/^/  /'
dpkg -r braxel >/dev/null || fail "dpkg -r"
echo "installed road: OK"
INNER
