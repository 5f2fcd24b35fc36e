// A transport plug-in for the configuration dialog's tests, built as a real module. Several copies
// sit in one test's Network directory under different names; each learns at InitializePlugin who
// it is from "<its path>.txt" beside it:
//   line 1: the name in its record        line 2: its version (hex)
//   line 3: what InitializePlugin returns  line 4: page: 0 none, 1 a page, 2 CreatePage fails
// and appends what its host does to "events.log" in its directory ("<file> Initialize", ...).
// Without that file it is "unnamed" 0.0.0 with a page, and keeps no log.
// Its server page is a child dialog with one edit field (id 500) holding the configuration
// string; GetConfigString gives 0 while the field is empty.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "TransportPlugin.h"
#include "dialogkit/DialogWindow.h"

namespace {

std::string g_path;
std::string g_name = "unnamed";
PluginInfo g_info = {0, "unnamed"};
int g_initResult = 1;
int g_pageMode = 1;
bool g_logging = false; // only copies with an identity file beside them keep a log

std::string FileName() {
    size_t slash = g_path.find_last_of("/\\");
    return slash == std::string::npos ? g_path : g_path.substr(slash + 1);
}

void Log(const std::string& event) {
    if (!g_logging) {
        return;
    }
    size_t slash = g_path.find_last_of("/\\");
    std::string log =
        (slash == std::string::npos ? std::string() : g_path.substr(0, slash + 1)) + "events.log";
    if (FILE* file = fopen(log.c_str(), "ab")) {
        fprintf(file, "%s %s\n", FileName().c_str(), event.c_str());
        fclose(file);
    }
}

constexpr DialogItemTemplate kPageItems[] = {
    {nullptr, 500, kDialogEdit, 0, 0, 100, 14,
     kStyleChild | kStyleVisible | kStyleBorder | kStyleTabStop, 0, 0, 0},
};
const DialogTemplate kPageTemplate = {nullptr, "MS Sans Serif", kPageItems, 77, 1, 0, 0, 132,
                                      100,     kStyleChild,     0,          8,  1};

class FakeString final : public CPluginString {
public:
    void Release() override { delete this; }
    const char* GetText() override { return m_set ? m_text.c_str() : nullptr; }
    const char* SetText(const char* text) override {
        m_set = text != nullptr;
        m_text = text ? text : "";
        return GetText();
    }

private:
    std::string m_text;
    bool m_set = false;
};

class FakePage final : public CConfigPage, public CDialogHandler {
public:
    void Release() override {
        Log("PageRelease");
        delete this;
    }
    int32_t CreatePage(NativeParentWindow parent, const PluginRect* rect,
                       const char* config) override {
        Log(std::string("CreatePage [") + (config ? config : "(null)") + "] " +
            (rect ? std::to_string(rect->left) + "," + std::to_string(rect->top) + "," +
                        std::to_string(rect->right) + "," + std::to_string(rect->bottom)
                  : std::string("none")));
        if (g_pageMode == 2) {
            return 0;
        }
        // The tests' hosts are the in-memory kit on every platform: the parent is its window.
        auto* window = reinterpret_cast<CDialogWindow*>(parent);
        m_config = config ? config : "";
        DialogRect placement{rect->left, rect->top, rect->right, rect->bottom};
        m_window = window->CreateChildDialog(&kPageTemplate, &placement, this);
        return m_window ? 1 : 0;
    }
    int32_t GetConfigString(CPluginString* out) override {
        char text[256] = "";
        m_window->GetItemText(500, text, sizeof text);
        Log(std::string("GetConfigString [") + text + "]");
        if (!*text) {
            return 0;
        }
        out->SetText(text);
        return 1;
    }
    int32_t DestroyPage() override {
        Log("DestroyPage");
        int32_t result = m_window ? m_window->Destroy() : 0;
        m_window = nullptr;
        return result;
    }
    int32_t GetAddressText(const char*, CPluginString* out) override {
        out->SetText("");
        return 1;
    }

    int32_t OnInitDialog(CDialogWindow* window) override {
        window->SetItemText(500, m_config.c_str());
        return 1;
    }
    int32_t OnCommand(CDialogWindow*, int32_t, int32_t) override { return 0; }
    int32_t OnSysCommand(CDialogWindow*, int32_t) override { return 0; }
    void OnDestroy(CDialogWindow*) override {}

private:
    CDialogWindow* m_window = nullptr;
    std::string m_config;
};

} // namespace

extern "C" {

int32_t InitializePlugin(const char* path) {
    g_path = path ? path : "";
    g_logging = false;
    if (FILE* file = fopen((g_path + ".txt").c_str(), "rb")) {
        g_logging = true;
        char line[256];
        if (fgets(line, sizeof line, file)) {
            g_name.assign(line, strcspn(line, "\r\n"));
        }
        if (fgets(line, sizeof line, file)) {
            g_info.version = static_cast<uint32_t>(strtoul(line, nullptr, 16));
        }
        if (fgets(line, sizeof line, file)) {
            g_initResult = atoi(line);
        }
        if (fgets(line, sizeof line, file)) {
            g_pageMode = atoi(line);
        }
        fclose(file);
    }
    g_info.name = g_name.c_str();
    Log("Initialize");
    return g_initResult;
}

int32_t FinalizePlugin(void) {
    Log("Finalize");
    return 0;
}

const PluginInfo* QueryPluginInfo(void) {
    return &g_info;
}

void* QueryPluginObject(int32_t kind) {
    if (kind == kPluginObjectString) {
        return static_cast<CPluginString*>(new FakeString());
    }
    if (kind == kPluginObjectServerPage && g_pageMode != 0) {
        return static_cast<CConfigPage*>(new FakePage());
    }
    return nullptr;
}

} // extern "C"
