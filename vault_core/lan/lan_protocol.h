#pragma once

// The messages inside a LAN channel (lan_channel.h), in the bridge's byte
// layout. A request is an operation byte and its fields; an answer is a
// status byte and its fields. Before anything else a client either pairs
// (with the code shown on the desktop) or proves its pairing (its token).
//
//   pairOffer    element                -> ok: element, server proof | rejected
//   pairConfirm  client proof, name     -> ok: token, device id | rejected
//   auth         token                  -> ok | unpaired
//   get     name                     -> ok: found, bytes, etag
//   put     name, bytes, kind, etag  -> ok: etag | preconditionFailed
//   list    prefix                   -> ok: names
//   remove  name                     -> ok
//   flush                            -> ok
//
// Any operation may answer error: the core's error kind and its message.
//
// Pairing, second version (lan_pairing.h): the code never crosses the
// network, and the desktop proves it knows the code as the device does. The
// first version's `pair` (code, device name), which sent the code, is
// answered with an error that asks to update the joining device.

#include <cstdint>

namespace core::lan {

enum class Op : uint8_t { pair = 1, auth, get, put, list, remove, flush, pairOffer, pairConfirm };
enum class Status : uint8_t { ok = 0, error, preconditionFailed, unpaired, rejected };

}  // namespace core::lan
