#pragma once
// Output for scripts and pipelines: one JSON object per host on a line of its own (JSON Lines), in
// the order the hosts were given:
//   {"host":"10.0.0.5:3081","threshold":50,"kill":false,"ok":true,
//    "entries":[{"name":"a.exe","peak":87,"state":"working"}]}
//   {"host":"10.0.0.6:3081","threshold":50,"kill":false,"ok":false,"error":"cannot connect ..."}
// A failed termination's entry has "state":"failed" and the system's "error". A reply that is not
// a load report gives "ok":false with its text as "reply". Process names are bytes of the server's
// code page: valid UTF-8 passes as it is, any other byte is read as Latin-1.
#include <string>

#include "HostResult.h"

std::string JsonLine(const HostResult& result);

// A JSON string literal, quotes included.
std::string JsonString(const std::string& text);
