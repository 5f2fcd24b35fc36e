#pragma once
// The report text of a load query.
#include "ProcessLoadTable.h"

#include "platform/ProcessSource.h"

#include <cstdint>
#include <string>

// The report over a session's table after its samples: one entry per record whose HighSamples is 2
// or more, in table order, each "<name> - <peak>% CPU, " followed by "working;" (killFlag 0),
// "killed;" or "failed to kill: <system text>;". The last entry's ";" is cut off; with no entry the
// text is "Success". When killFlag is not 0, each reported process is terminated through the
// source while its entry is built, so terminations happen one after another in table order.
std::string BuildLoadReport(const ProcessLoadTable& table, uint32_t killFlag,
                            tarvex::platform::ProcessSource& source);
