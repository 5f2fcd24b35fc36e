#pragma once
// A load report split into its entries. Entries end in "working;", "killed;" or, after "failed to
// kill: ", the system's error text and ";"; the last one has no ";". Splitting at those ends, not
// at every ";", keeps process names that hold a ";" whole. Line breaks that close an error text are
// dropped from the entry.
#include <string>
#include <vector>

std::vector<std::string> SplitReport(const std::string& report);
