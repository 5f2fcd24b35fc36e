// Module attach on POSIX: nothing to store. The module finds its own file through the address of
// its code (dladdr).
