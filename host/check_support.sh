# Sourced by the host's check scripts: each difference found is reported with
# `fail` and counted, and `finish_checks` ends the script with the verdict.

failures=0

# fail TEXT: reports one difference.
fail() {
  echo "FAIL: $*"
  failures=$((failures + 1))
}

# finish_checks WHAT SUMMARY: exits 1 after "N difference(s) in WHAT" when any
# check failed; otherwise prints "OK: SUMMARY" and exits 0.
finish_checks() {
  if [ "$failures" -ne 0 ]; then
    echo "$failures difference(s) in $1"
    exit 1
  fi
  echo "OK: $2"
  exit 0
}
