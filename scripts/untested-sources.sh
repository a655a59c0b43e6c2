#!/usr/bin/env bash
# Lists, per source folder, the source files that hold logic but have no
# test program named after them (tests/<label>/<Name>Test.cpp).
#
# A file "holds logic" when it is a .cpp, or a header with a function body
# (an inline definition or a template). Pure declarations, enums and format
# tables count as data. For each file listed, the test sources that name its
# base name are shown, so a reader can see where it is tested today.
#
# Usage: scripts/untested-sources.sh [--count]
set -u
cd "$(dirname "$0")/.."

folders="Udb:udb sql:sql grid:grid app:app report:report export:export decor:decor
platform/core:core platform/data:data platform/ui:ui"

has_logic() {
  local f=$1
  case $f in
    *.cpp) grep -qE '^[^/#]*\)[^;]*(const)?[[:space:]]*(noexcept)?[[:space:]]*\{' "$f" && return 0
           grep -qE '\{' "$f" ;;
    *.h)   # a function body in a header: "...) {" or "...) const {"
           grep -qE '\)[[:space:]]*(const)?[[:space:]]*(noexcept)?[[:space:]]*(override)?[[:space:]]*\{[^}]*$|\)[[:space:]]*(const)?[[:space:]]*(noexcept)?[[:space:]]*\{.*\}' "$f" ;;
  esac
}

total=0; missing=0
for entry in $folders; do
  src=${entry%%:*}; label=${entry##*:}
  names=$(find "$src" -maxdepth 3 \( -name '*.cpp' -o -name '*.h' \) -printf '%f\n' |
          sed 's/\.[^.]*$//' | sort -u)
  for n in $names; do
    files=$(find "$src" -maxdepth 3 \( -name "$n.cpp" -o -name "$n.h" \))
    logic=0
    for f in $files; do has_logic "$f" && logic=1; done
    [ $logic = 1 ] || continue
    total=$((total + 1))
    [ -f "tests/$label/${n}Test.cpp" ] && continue
    missing=$((missing + 1))
    [ "${1:-}" = --count ] && continue
    where=$(grep -lw "$n\(\.h\)\?" tests/"$label"/*.cpp tests/"$label"/*.h 2>/dev/null |
            xargs -r -n1 basename | tr '\n' ' ')
    printf '%-14s %-28s %s\n' "$src" "$n" "${where:--}"
  done
done
echo "source units with logic: $total; without a test file of their name: $missing"
