#!/usr/bin/env bash
# cmake --install into a throw-away prefix: the programs, the completion
# scripts where bash, zsh and fish look for them, the manual pages and the
# examples; the installed program runs; a second install replaces the first;
# a prefix that cannot be written fails with the build system's error.
# Usage: install_test.sh BUILD_DIR
set -euo pipefail
build=$(cd "$1" && pwd)
work=$(mktemp -d)
trap 'chmod -R u+w "$work" 2>/dev/null; rm -rf "$work"' EXIT
prefix="$work/prefix"
failures=0
check() {  # check DESCRIPTION COMMAND...
  local what=$1; shift
  if ! "$@" >"$work/check.out" 2>&1; then
    echo "FAIL: $what"; sed 's/^/    /' "$work/check.out"; failures=$((failures + 1))
  fi
}
same() { [ "$1" = "$2" ] || { printf 'want: %s\ngot:  %s\n' "$2" "$1"; return 1; }; }

cmake --install "$build" --prefix "$prefix" >"$work/install.log"
cp "$build/install_manifest.txt" "$work/manifest"

expected=(
  bin/velkarion bin/velkarion-sim
  share/bash-completion/completions/velkarion
  share/zsh/site-functions/_velkarion
  share/fish/vendor_completions.d/velkarion.fish
  share/man/man1/velkarion.1.gz share/man/man1/velkarion-runs.1.gz share/man/man1/velkarion-completion.1.gz
  share/doc/velkarion/examples/README.md share/doc/velkarion/examples/tool.json
  share/doc/velkarion/examples/agent/agent.py
)
for f in "${expected[@]}"; do check "installed $f" test -s "$prefix/$f"; done
check "programs are executable" test -x "$prefix/bin/velkarion" -a -x "$prefix/bin/velkarion-sim"
check "no build tool installed" test ! -e "$prefix/bin/velkarion-mangen"
# Every installed file is in the install manifest (what an uninstall removes).
while IFS= read -r f; do
  check "manifest lists $f" grep -qxF "$f" "$work/manifest"
done < <(find "$prefix" -type f)

# The installed program runs and its scripts are its own.
check "installed velkarion version" grep -q "^velkarion " <("$prefix/bin/velkarion" version)
check "installed velkarion-sim --help" "$prefix/bin/velkarion-sim" --help
check "bash script is the program's own" cmp "$prefix/share/bash-completion/completions/velkarion" \
  <("$prefix/bin/velkarion" completion bash)
check "zsh script is the program's own" cmp "$prefix/share/zsh/site-functions/_velkarion" \
  <("$prefix/bin/velkarion" completion zsh)

# The manual pages render cleanly and name the installed examples.
if command -v man >/dev/null; then
  for page in "$prefix"/share/man/man1/*.1.gz; do
    check "man renders $(basename "$page") without warnings" \
      bash -c '[ -z "$(MANWIDTH=80 LC_ALL=C.UTF-8 man --warnings -l "$1" 2>&1 >/dev/null)" ]' _ "$page"
  done
  check "man finds the page under the prefix" \
    bash -c 'MANPATH="$1/share/man" LC_ALL=C.UTF-8 man velkarion-runs | grep -q "runs wait"' _ "$prefix"
fi
check "page names the installed examples" \
  bash -c 'zcat "$1" | grep -qF "$2"' _ "$prefix/share/man/man1/velkarion.1.gz" "$prefix/share/doc/velkarion/examples/tool.json"

# Each shell finds the completion where it looks by itself.
if [ -f /usr/share/bash-completion/bash_completion ]; then
  check "bash-completion loads the script" bash --noprofile --norc -c '
    source /usr/share/bash-completion/bash_completion
    XDG_DATA_DIRS="$1/share" __load_completion velkarion
    complete -p velkarion | grep -q __velkarion_complete' _ "$prefix"
fi
if command -v zsh >/dev/null; then
  # Autoloaded from $fpath, the script completes on the first request.
  check "zsh autoloads the script" zsh -f -c '
    fpath=("$1/share/zsh/site-functions" $fpath)
    autoload -U compinit && compinit -u -D
    [[ $_comps[velkarion] == _velkarion ]] || { print "not registered: $_comps[velkarion]"; exit 1 }
    _describe() { print -r -- "${(j:|:)${(P@)4}}" }
    words=(velkarion ag) CURRENT=2
    PATH="$1/bin:$PATH" _velkarion | grep -q "^agents:"' _ "$prefix"
fi
if command -v fish >/dev/null; then
  # fish's own configuration sets the search path: a bare HOME keeps the user's out.
  mkdir -p "$work/home"
  check "fish finds the script" bash -c '
    out=$(HOME="$2" XDG_CONFIG_HOME="$2/.config" XDG_DATA_DIRS="$1/share" PATH="$1/bin:$PATH" \
      fish -c "complete -C \"velkarion ag\"")
    [ "$out" = "agents	Manage agents" ] || { echo "got: $out"; exit 1; }' _ "$prefix" "$work/home"
fi

# A second install over the first replaces every file and leaves no strays.
before=$(cd "$prefix" && find . -type f | sort)
check "second install" cmake --install "$build" --prefix "$prefix"
after=$(cd "$prefix" && find . -type f | sort)
check "same files after a second install" same "$after" "$before"
check "still runs after a second install" "$prefix/bin/velkarion" version

# A prefix that cannot be written: the build system's own error.
mkdir -p "$work/locked"
if [ "$(id -u)" -eq 0 ]; then
  : >"$work/locked/file"          # root writes anywhere: a path below a file cannot be made
  bad="$work/locked/file/prefix"
else
  chmod a-w "$work/locked"
  bad="$work/locked/prefix"
fi
if cmake --install "$build" --prefix "$bad" >"$work/bad.log" 2>&1; then
  echo "FAIL: installing into $bad succeeded"; failures=$((failures + 1))
else
  check "clear error for an unwritable prefix" grep -q "CMake Error" "$work/bad.log"
fi
if [ "$failures" -ne 0 ]; then echo "$failures check(s) failed"; exit 1; fi
echo "install: all checks passed"
