// Every public header must stand on its own.
#include "queldapay/protocol/queldapay_protocol.h"
#include "queldapay/bridge/pay_transmit.h"
#include "queldapay/tool/pay_sync_value.h"
