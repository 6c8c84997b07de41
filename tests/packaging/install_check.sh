#!/usr/bin/env bash
# Checks what `cmake --install` (mode "install") or the Debian package (mode "deb") puts on a
# machine: every file in its place, the desktop entry and the metainfo valid, the manual pages
# rendering and naming every command and option of korvelctl, the shell completions knowing
# every command, the udev rule pointing at its helper and the helper telling our nodes from
# the typing one, and both programs running from the installed files on the virtual keyboard.
# The deb mode also walks the newcomer's path after the run command: the package builds with
# what the run command installed, lintian finds no error or warning, dpkg installs and removes
# it; both modes then try the virtual keyboard as a newcomer does (a change remembered, the real
# keyboard's files untouched, no Qt warnings without a display).
#   install_check.sh install|deb BUILD_DIR SOURCE_DIR
# Exit 77 (skipped) when a tool it needs is missing, with one line saying which.
set -euo pipefail
# In a pipeline, grep reads to the end (no -q): an early exit of grep would kill the writer with
# SIGPIPE, and pipefail would report that as a failure.
mode=$1 build=$(cd "$2" && pwd) src=$(cd "$3" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/korvel-install-check.XXXXXX")
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*" >&2; exit 1; }
skip() { echo "SKIP: $*"; exit 77; }

root=$work/root
case $mode in
  install)
    DESTDIR=$root cmake --install "$build" --prefix /usr >"$work/install.log" 2>&1 ||
      { cat "$work/install.log"; fail "cmake --install failed"; }
    ;;
  deb)
    command -v dpkg-shlibdeps >/dev/null || skip "dpkg-shlibdeps (dpkg-dev) is not installed"
    (cd "$work" && cpack --config "$build/CPackConfig.cmake" -B "$work/pkg" >"$work/cpack.log" 2>&1) ||
      { cat "$work/cpack.log"; fail "cpack failed"; }
    deb=$(ls "$work"/pkg/korvel_*.deb)
    dpkg-deb -x "$deb" "$root"
    # The run command installs what building the package needs.
    runGroup=$(bash "$src/scripts/deps.sh" run --print)
    for p in dpkg-dev file; do
      grep -qx "$p" <<<"$runGroup" || fail "scripts/deps.sh run does not install $p, which the package target needs"
    done
    # dpkg takes it: installed into a root of its own (its scripts run, and leave this machine's
    # udev alone there), then removed.
    dpkgRoot=$work/dpkg-root
    mkdir -p "$dpkgRoot/var/lib/dpkg/updates" "$dpkgRoot/var/lib/dpkg/info"
    : >"$dpkgRoot/var/lib/dpkg/status"
    dpkg --root="$dpkgRoot" --force-depends --force-script-chrootless --log=/dev/null -i "$deb" \
      >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -i"; }
    [ -x "$dpkgRoot/usr/bin/korvelctl" ] || fail "dpkg -i did not install korvelctl"
    dpkg --root="$dpkgRoot" --force-depends --force-script-chrootless --log=/dev/null -r korvel \
      >"$work/dpkg.log" 2>&1 || { cat "$work/dpkg.log"; fail "dpkg -r"; }
    [ ! -e "$dpkgRoot/usr/bin/korvelctl" ] || fail "dpkg -r left korvelctl behind"
    depends=$(dpkg-deb -f "$deb" Depends)
    for lib in libudev1 libqt6widgets6 libstdc++6 qt6-qpa-plugins; do
      [[ $depends == *"$lib"* ]] || fail "the package does not depend on $lib: $depends"
    done
    # The two Chinese languages need a font with their characters.
    [[ $(dpkg-deb -f "$deb" Recommends) == *"fonts-noto-cjk | fonts-wqy-microhei"* ]] ||
      fail "the package does not recommend a CJK font: $(dpkg-deb -f "$deb" Recommends)"
    # No lintian error or warning; the warnings kept on purpose are overridden in the package
    # itself, each with its reason.
    if command -v lintian >/dev/null; then
      lintian --fail-on error,warning "$deb" \
        >"$work/lintian.log" 2>&1 || { cat "$work/lintian.log"; fail "lintian"; }
    else
      echo "note: lintian is not installed; the package was not checked with it"
    fi
    dpkg-deb --ctrl-tarfile "$deb" | tar -tf - | grep '^./postinst$' >/dev/null || fail "no postinst"
    dpkg-deb -I "$deb" postinst | grep 'udevadm control --reload-rules' >/dev/null ||
      fail "postinst does not reload the udev rules"
    ;;
  *) fail "mode must be install or deb" ;;
esac
usr=$root/usr

# Every file in its place.
for f in bin/korvel bin/korvelctl libexec/korvel/korvel-hidraw-id lib/udev/rules.d/70-korvel-keydeck.rules \
         share/korvel/Lang0409.ini share/korvel/Lang0804.ini share/korvel/Lang0C04.ini \
         share/korvel/Skins/Main.ini share/korvel/Skins/main_normal@2x.jpg share/korvel/Skins/UserDengColor_3.userd share/korvel/Help/index.html \
         share/applications/org.korvel.Korvel.desktop share/metainfo/org.korvel.Korvel.metainfo.xml \
         share/icons/hicolor/scalable/apps/korvel.svg share/man/man1/korvel.1.gz share/man/man1/korvelctl.1.gz \
         share/doc/korvel/changelog.gz share/doc/korvel/copyright share/lintian/overrides/korvel \
         share/bash-completion/completions/korvelctl share/zsh/vendor-completions/_korvelctl \
         share/fish/vendor_completions.d/korvelctl.fish; do
  [ -f "$usr/$f" ] || fail "missing: /usr/$f"
done
for size in 16 22 24 32 48 64 128 256; do
  png=$usr/share/icons/hicolor/${size}x${size}/apps/korvel.png
  [ -f "$png" ] || fail "missing: icon $png"
  [ "$(od -An -tu1 -j16 -N8 "$png" | awk '{print $3*256+$4 "x" $7*256+$8}')" = "${size}x${size}" ] ||
    fail "$png is not ${size}x${size}"
  for state in no-keyboard attached playing; do
    [ -f "$usr/share/icons/hicolor/${size}x${size}/status/korvel-tray-$state.png" ] ||
      fail "missing: the tray icon korvel-tray-$state at ${size}x${size}"
  done
done

# The udev rule names its helper where it was installed, and the helper opens our node and
# keeps the typing interface closed.
grep -q 'IMPORT{program}="/usr/libexec/korvel/korvel-hidraw-id $sys$devpath"' \
  "$usr/lib/udev/rules.d/70-korvel-keydeck.rules" || fail "the rule does not name its helper"
grep -q 'TAG+="uaccess"' "$usr/lib/udev/rules.d/70-korvel-keydeck.rules" || fail "no uaccess"
mkdir -p "$work/sys/ours/device" "$work/sys/typing/device"
printf '\x06\x1c\xff\x09\x92\xa1\x01\x75\x08\x95\x40\x09\x01\x81\x02\x09\x01\x91\x02\xc0' \
  >"$work/sys/ours/device/report_descriptor"
printf '\x05\x01\x09\x06\xa1\x01\x05\x07\x19\xe0\x29\xe7\x75\x01\x95\x08\x81\x02\xc0' \
  >"$work/sys/typing/device/report_descriptor"
"$usr/libexec/korvel/korvel-hidraw-id" "$work/sys/ours" | grep -x 'KORVEL_KEYDECK_ACCESS=1' >/dev/null ||
  fail "the helper does not open the command node"
"$usr/libexec/korvel/korvel-hidraw-id" "$work/sys/typing" | grep -x 'KORVEL_KEYDECK_ACCESS=0' >/dev/null ||
  fail "the helper opens the typing node"

# Desktop entry and metainfo.
if command -v desktop-file-validate >/dev/null; then
  desktop-file-validate "$usr/share/applications/org.korvel.Korvel.desktop" || fail "desktop entry"
else
  echo "note: desktop-file-validate is not installed; desktop entry not validated"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$usr/share/metainfo/org.korvel.Korvel.metainfo.xml" >"$work/as.log" 2>&1 ||
    { cat "$work/as.log"; fail "metainfo"; }
  grep -q '<modalias>usb:v0C45p8520d\*</modalias>' "$usr/share/metainfo/org.korvel.Korvel.metainfo.xml" ||
    fail "metainfo: no modalias"
else
  echo "note: appstreamcli is not installed; metainfo not validated"
fi

# Manual pages render without a warning and name every command and option of korvelctl.
command -v groff >/dev/null || skip "groff is not installed (package groff-base)"
page() { gzip -dc "$usr/share/man/man1/$1.1.gz"; }
for name in korvel korvelctl; do
  warnings=$(page "$name" | groff -man -Tutf8 -ww -z 2>&1)
  [ -z "$warnings" ] || fail "$name.1: $warnings"
done
manText=$(page korvelctl | groff -man -Tutf8 2>/dev/null | sed 's/.\x08//g' | tr -s ' ')
export HOME=$work/home XDG_CONFIG_HOME=$work/home/.config XDG_DATA_HOME=$work/home/.local/share \
  XDG_STATE_HOME=$work/home/.local/state \
  XDG_RUNTIME_DIR=$work/run QT_QPA_PLATFORM=offscreen
mkdir -p "$HOME" "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
ctl=$usr/bin/korvelctl
subcommands() { "$ctl" "$@" --help | awk '/^Subcommands:/{on=1; next} on && /^  [a-z]/{print $1}'; }
options() { "$ctl" "$@" --help | grep -oE -- '--[a-z][a-z-]+' | grep -vx -- '--help' | sort -u; }
check_in_man() {  # word, where it came from
  grep -qF -- "$1" <<<"$manText" || fail "korvelctl.1 does not mention '$1' ($2)"
}
for o in $(options); do check_in_man "$o" "korvelctl --help"; done
for c in $(subcommands); do
  check_in_man "$c" "korvelctl --help"
  for o in $(options "$c"); do check_in_man "$o" "korvelctl $c --help"; done
  for s in $(subcommands "$c"); do
    check_in_man "$c $s" "korvelctl $c --help"
    for o in $(options "$c" "$s"); do check_in_man "$o" "korvelctl $c $s --help"; done
  done
done
kText=$(page korvel | groff -man -Tutf8 2>/dev/null | sed 's/.\x08//g')
for o in --simulate --trace --screenshot /Start /Kill --sim-event; do
  grep -qF -- "$o" <<<"$kText" || fail "korvel.1 does not mention $o"
done

# The completions know every command.
completions=$(bash -c 'source "$1"; COMP_WORDS=(korvelctl ""); COMP_CWORD=1; _korvelctl; printf "%s\n" "${COMPREPLY[@]}"' \
  _ "$usr/share/bash-completion/completions/korvelctl")
for c in $(subcommands); do
  grep -qx -- "$c" <<<"$completions" || fail "bash completion does not offer '$c'"
  grep -q -- "$c" "$usr/share/zsh/vendor-completions/_korvelctl" || fail "zsh completion lacks '$c'"
  grep -q -- "$c" "$usr/share/fish/vendor_completions.d/korvelctl.fish" || fail "fish completion lacks '$c'"
done
if command -v zsh >/dev/null; then zsh -n "$usr/share/zsh/vendor-completions/_korvelctl" || fail "zsh syntax"; fi
if command -v fish >/dev/null; then fish -n "$usr/share/fish/vendor_completions.d/korvelctl.fish" || fail "fish syntax"; fi

# Both programs run from the installed files and find their data there.
"$ctl" --simulate status >"$work/status.txt" || fail "installed korvelctl --simulate status"
grep -qi 'profile' "$work/status.txt" || fail "korvelctl status said: $(cat "$work/status.txt")"
# The newcomer's first steps: the virtual keyboard remembers a change from one command to the
# next, and the real keyboard's files (as the window left them) stay as they were.
real="$XDG_DATA_HOME/ARDENT KEYDECK"
mkdir -p "$real" && printf '[MODENAME]\n3=Mine\n' >"$real/UserDengColor_0.userd"
said=$("$ctl" --simulate lighting set mode=breathing) || fail "korvelctl --simulate lighting set"
[ "$said" = "profile 1: mode 5 breathing" ] || fail "lighting set said: $said"
"$ctl" --simulate lighting show | grep '^mode: 5 breathing ' >/dev/null ||
  fail "lighting show does not show the mode just set: $("$ctl" --simulate lighting show)"
"$ctl" --simulate lighting slot 3 --name "My slot" >/dev/null || fail "lighting slot --name"
[ "$(cat "$real/UserDengColor_0.userd")" = "$(printf '[MODENAME]\n3=Mine')" ] ||
  fail "--simulate changed the real keyboard's user colour file"
[ "$(ls "$real")" = UserDengColor_0.userd ] || fail "--simulate wrote into $real: $(ls "$real")"
# Without a display the window is rendered into a picture, and Qt says nothing about it.
env -u DISPLAY -u WAYLAND_DISPLAY -u XDG_RUNTIME_DIR QT_QPA_PLATFORM= KORVEL_DATA_DIR= \
  "$usr/bin/korvel" --simulate --screenshot "$work/shot.png" >"$work/korvel.log" 2>&1 ||
  { cat "$work/korvel.log"; fail "installed korvel --simulate --screenshot"; }
[ "$(head -c 4 "$work/shot.png" | od -An -c | tr -d ' ')" = '211PNG' ] || fail "no screenshot"
[ ! -s "$work/korvel.log" ] || fail "korvel --screenshot without a display said: $(cat "$work/korvel.log")"
echo "$mode tree checked"
