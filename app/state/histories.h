#pragma once

// The bounded histories of the application state (the in-app log, the closed connections, the traffic samples) and
// the core's total traffic. A history is a FixedList: every operation publishes a new history object over the same
// entries, so watchers, which compare histories by identity, are told about every change without any entry being
// copied.

#include "state/app_state_providers.h"

namespace vesk {

class Logs final : public AppStateFieldSetter<FixedList<models::Log>, &models::AppState::logs> {
public:
    void addLog(const models::Log &log);
};

class Requests final : public AppStateFieldSetter<FixedList<models::Connection>, &models::AppState::requests> {
public:
    void addRequest(const models::Connection &request);
    // Appends them all, in order, as one change; an empty list changes nothing.
    void addRequests(const QList<models::Connection> &requests);
};

class Traffics final : public AppStateFieldSetter<FixedList<models::Traffic>, &models::AppState::traffics> {
public:
    void addTraffic(const models::Traffic &traffic);
    // Empties the history; its capacity stays.
    void clear();
};

class TotalTraffic final : public AppStateFieldSetter<models::Traffic, &models::AppState::totalTraffic> {};

extern const NotifierProvider<Logs> logsProvider;
extern const NotifierProvider<Requests> requestsProvider;
extern const NotifierProvider<Traffics> trafficsProvider;
extern const NotifierProvider<TotalTraffic> totalTrafficProvider;

} // namespace vesk
