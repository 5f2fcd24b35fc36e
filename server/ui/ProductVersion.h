#pragma once
// The program's product version for the configuration dialog's title: the version record of the
// program's own file on Windows (0.0.0 without one), the version compiled in elsewhere.
struct ProductVersion {
    int major;
    int minor;
    int release;
};

ProductVersion ReadProductVersion();
