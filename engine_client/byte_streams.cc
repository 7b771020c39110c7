#include "engine_client/byte_streams.h"

#include <cstdio>

namespace flutter {

void ByteBufferStreamReader::ReportInvalidRead() {
  std::fputs("Invalid read in StandardCodecByteStreamReader\n", stderr);
}

}  // namespace flutter
