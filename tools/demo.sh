#!/usr/bin/env bash
# The main job: sets up, builds, and shows the firebase_core conversation's
# messages as the host and the Dart side exchange them, encoded and decoded by
# velmo-peer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash tools/setup.sh
cmake --preset native >/dev/null
cmake --build --preset native --target velmo-peer
peer=build/native/stand_in/peer/velmo-peer

show() {
  local label=$1 notation=$2
  local hex
  hex=$("$peer" encode "$notation")
  echo "$label"
  echo "  value: $notation"
  echo "  bytes: $hex"
  echo "  back:  $("$peer" decode "$hex")"
}

show "initializeApp request [\"__FIRAPP_DEFAULT\", options]" \
  '["__FIRAPP_DEFAULT",{"options":["fake-api-key","1:123:web:abc","123","velmo-demo",null,null,"velmo-demo.appspot.com",null,null,null,null,null,null,null]}]'
show "initializeCore reply with no apps" '[[]]'
show "error envelope" '["app_name_arg unexpectedly null.","Error",null]'
