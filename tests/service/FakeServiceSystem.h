/*
 * Lets service code run its whole life with no real service manager. A test sets the answer
 * fields, runs the code and then reads the recorded vectors. StartDispatcher calls main before it
 * returns, so when it gives true the service life is already over. RegisterHandler keeps the
 * handler pointer, and a test calls it to deliver control codes. Nothing here takes a lock, so
 * records written by a loop on another thread are read after that thread has ended.
 */
#pragma once
// A recording stand-in for the system's service calls: the dispatcher runs ServiceMain on the
// calling thread, status reports and events are kept in order, and each answer can be set.
#include <functional>
#include <string>
#include <vector>

#include "ServiceSystem.h"

struct RecordedEvent {
    std::string source;
    uint16_t type;
    uint32_t id;
    std::vector<uint8_t> sid;
    std::string text;
};

class FakeServiceSystem : public CServiceSystem {
public:
    bool ntLine = true;
    std::vector<uint8_t> sid = {1, 1, 0, 0, 0, 0, 0, 5, 18, 0, 0, 0};
    bool dispatcherStarts = true;
    ServiceStatusToken handlerToken = 0x5151;
    bool statusAccepted = true;
    int acceptStatusReports = -1; // how many reports succeed before the rest are refused; -1: all
    int32_t registerServiceProcessResult = -1;
    std::string lastErrorText;
    std::vector<std::string> dispatchArguments = {"Tarvex", "-x"};

    std::vector<ServiceStatusRecord> reports;
    std::vector<ServiceStatusToken> reportTokens;
    std::vector<RecordedEvent> events;
    std::vector<uint32_t> registerServiceProcessCalls;
    std::vector<ServiceDispatch> dispatches;
    std::string dispatchedName;
    std::string handlerName;
    ServiceHandlerFunction handler = nullptr;

    bool IsNtLine() override { return ntLine; }
    std::vector<uint8_t> AccountSid() override { return sid; }
    bool StartDispatcher(const char* serviceName, ServiceMainFunction main,
                         ServiceDispatch mode) override {
        dispatches.push_back(mode);
        dispatchedName = serviceName;
        if (!dispatcherStarts) {
            return false;
        }
        // The pointers lead into dispatchArguments, which must not change while main runs. No null
        // entry ends the array, so main has to go by the count.
        std::vector<char*> argv;
        for (std::string& argument : dispatchArguments) {
            argv.push_back(argument.data());
        }
        main(static_cast<uint32_t>(argv.size()), argv.data());
        return true;
    }
    ServiceStatusToken RegisterHandler(const char* serviceName,
                                       ServiceHandlerFunction function) override {
        handlerName = serviceName;
        // Kept even when handlerToken is 0, so a set handler does not prove that the registration
        // succeeded.
        handler = function;
        return handlerToken;
    }
    // Called with each status report as it arrives, before it is answered.
    std::function<void(const ServiceStatusRecord&)> onStatus;

    bool SetStatus(ServiceStatusToken token, const ServiceStatusRecord& status) override {
        if (onStatus) {
            onStatus(status);
        }
        reports.push_back(status);
        reportTokens.push_back(token);
        // A value of 0 or more overrides statusAccepted. The current report is already counted:
        // with 1, the first gives 1 <= 1 and succeeds, the second 2 <= 1 and is refused.
        if (acceptStatusReports >= 0) {
            return static_cast<int>(reports.size()) <= acceptStatusReports;
        }
        return statusAccepted;
    }
    int32_t RegisterServiceProcess(uint32_t type) override {
        registerServiceProcessCalls.push_back(type);
        return registerServiceProcessResult;
    }
    bool WriteEvent(const char* source, uint16_t type, uint32_t eventId,
                    const std::vector<uint8_t>& userSid, const char* text) override {
        events.push_back({source, type, eventId, userSid, text ? text : ""});
        return true;
    }
    std::string LastErrorText() override { return lastErrorText; }
};
