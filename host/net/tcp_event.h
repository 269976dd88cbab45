#pragma once
// The kinds of record in a connection's receive queue. Values are part of the script interface:
// the reconnect handler receives 7, 8 or 9 as its code.
#include <cstdint>

namespace OrvanClient {

enum class TCPEvent : int32_t {
  NET_CONNECT_SUCCEED = 1,
  NET_CONNECT_FAIL = 2,
  NET_SEND_SUCCEED = 3,  // never produced
  NET_RECE_SUCCEED = 4,
  NET_EXCEPTION = 5,     // never produced
  NET_DISCONNECT = 6,    // never produced
  NET_SEND_FAIL = 7,
  NET_REVC_FAIL = 8,
  NET_ERROR = 9,
};

}  // namespace OrvanClient
