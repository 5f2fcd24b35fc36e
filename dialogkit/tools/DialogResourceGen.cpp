// dialog-resource-gen: writes the resource-compiler source of one module's dialogs to a file.
//   dialog-resource-gen server OUTPUT.rc   TarvexServer's configuration dialog, about box, strings
//   dialog-resource-gen velnet OUTPUT.rc   Velnet's server and client pages
// A host tool: it reads only the template records, so any compiler of the build machine builds it.
#include <cstdio>
#include <cstring>
#include <string>

#include "PageTemplates.h"
#include "ServerDialogTemplates.h"
#include "dialogkit/ResourceScript.h"

int main(int argc, char** argv) {
    if (argc != 3 || (strcmp(argv[1], "server") != 0 && strcmp(argv[1], "velnet") != 0)) {
        fprintf(stderr, "usage: dialog-resource-gen server|velnet OUTPUT.rc\n");
        return 2;
    }
    const DialogResourceSet& set = strcmp(argv[1], "server") == 0
                                       ? kServerDialogResources
                                       : tarvex::velnet::kPageDialogResources;
    std::string text = dialogkit::WriteResourceScript(set);
    // Written whole or not at all, so that a failed run leaves no half file for the build to take.
    std::string temporary = std::string(argv[2]) + ".tmp";
    FILE* file = fopen(temporary.c_str(), "wb");
    if (!file) {
        fprintf(stderr, "dialog-resource-gen: cannot write %s\n", temporary.c_str());
        return 1;
    }
    bool written = fwrite(text.data(), 1, text.size(), file) == text.size();
    written = fclose(file) == 0 && written;
    if (!written || rename(temporary.c_str(), argv[2]) != 0) {
        remove(temporary.c_str());
        fprintf(stderr, "dialog-resource-gen: cannot write %s\n", argv[2]);
        return 1;
    }
    return 0;
}
