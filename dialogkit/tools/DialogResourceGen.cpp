// dialog-resource-gen: writes the resource-compiler source of one module's dialogs to a file.
//   dialog-resource-gen server OUTPUT.rc   TarvexServer's configuration dialog, about box, strings
//   dialog-resource-gen velnet OUTPUT.rc   Velnet's server and client pages
//   dialog-resource-gen sealnet OUTPUT.rc  Sealnet's server and client pages
//   dialog-resource-gen query OUTPUT.rc    TarvexQuery's host dialog of the client page
// A host tool: it reads only the template records, so any compiler of the build machine builds it.
#include <cstdio>
#include <cstring>
#include <string>

#include "ClientConfigTemplate.h"
#include "PageTemplates.h"
#include "SealnetPageTemplates.h"
#include "ServerDialogTemplates.h"
#include "dialogkit/ResourceScript.h"

int main(int argc, char** argv) {
    const DialogResourceSet* set = nullptr;
    if (argc == 3 && strcmp(argv[1], "server") == 0) {
        set = &kServerDialogResources;
    } else if (argc == 3 && strcmp(argv[1], "velnet") == 0) {
        set = &tarvex::velnet::kPageDialogResources;
    } else if (argc == 3 && strcmp(argv[1], "sealnet") == 0) {
        set = &tarvex::sealnet::kSealnetPageDialogResources;
    } else if (argc == 3 && strcmp(argv[1], "query") == 0) {
        set = &kClientConfigResources;
    } else {
        fprintf(stderr, "usage: dialog-resource-gen server|velnet|sealnet|query OUTPUT.rc\n");
        return 2;
    }
    std::string text = dialogkit::WriteResourceScript(*set);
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
