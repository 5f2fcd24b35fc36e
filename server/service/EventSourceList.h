#pragma once
// The Application log's "Sources" value: zero-terminated names one after another, closed by an
// empty name (REG_MULTI_SZ as the system keeps it). Adding and removing a name change it byte for
// byte as the event log's own tools do, and never read or write past the value.
#include <vector>

// Appends the name where the list's closing empty text begins and closes the list again; the new
// value is the old size plus the name's length plus 1. False, and `updated` untouched, when the
// name is already listed (compared byte-wise, letter case counts) or the value is malformed.
bool AddToSourcesList(const std::vector<char>& value, const char* name, std::vector<char>& updated);

// Drops every occurrence of the name; the new value is the old size lowered by the name's length
// plus 1 per occurrence. False, and `updated` untouched, when nothing changed.
bool RemoveFromSourcesList(const std::vector<char>& value, const char* name,
                           std::vector<char>& updated);
