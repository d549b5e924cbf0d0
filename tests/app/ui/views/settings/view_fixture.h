/*
 * Lets view tests run without a real user interface: what the tested code shows is kept in lists,
 * and its questions get answers the test has set in advance. The fixture puts the recorder and the
 * controller into the global state after the base set-up and takes them out before the base
 * tear-down, so the state doesn't keep them past the test. A test acts, calls settle() to let
 * queued work finish, then reads the lists.
 */
#pragma once

#include "app/state/state_fixture.h"
#include "common/app_localizations.h"
#include "state/global_state.h"
#include "support/virtual_clock.h"

#include <QStringList>
#include <QUrl>

#include <deque>

namespace vesk::test {

// Records every dialog and notice; message questions take their answers from a queue (then `answer`).
class RecordingDialogs final : public DialogInterface {
public:
    struct Message {
        QString text;
        std::optional<QString> title;
        std::optional<QString> confirmText;
    };
    QList<Message> messages;
    QStringList notices;
    QList<QUrl> dialogs;
    // Filled together with `dialogs`, so the same index belongs to the same dialog.
    QList<QVariantMap> dialogProperties;
    std::deque<std::optional<bool>> answers;
    // Used once the queue is empty: with `answers` holding one false, the first question gets
    // false and the next gets true.
    std::optional<bool> answer = true;

    Task<std::optional<bool>> showMessage(const QString &message, std::optional<QString> title,
                                          std::optional<QString> confirmText, bool) override
    {
        messages.append({message, title, confirmText});
        std::optional<bool> given = answer;
        if (!answers.empty()) {
            given = answers.front();
            answers.pop_front();
        }
        co_return given;
    }
    void showNotifier(const QString &text) override { notices << text; }
    Task<std::optional<QVariant>> showCommonDialog(const QUrl &dialog, QVariantMap properties, bool) override
    {
        dialogs << dialog;
        dialogProperties << properties;
        // Ends at once without a value, so a caller can't get a result from such a dialog here.
        co_return std::nullopt;
    }
    QStringList messageTexts() const
    {
        QStringList out;
        for (const Message &m : messages)
            out << m.text;
        return out;
    }
};

class CountingController final : public AppControllerInterface {
public:
    int setups = 0;
    void setupClashConfigDebounce() override { ++setups; }
    // Ignored on purpose of the count: only debounced setups are tallied.
    void applyProfileInBackground(bool) override {}
};

// English texts, recording dialogs and a counting controller over a fresh state.
class ViewFixture : public StateFixture {
protected:
    void SetUp() override
    {
        StateFixture::SetUp();
        AppLocalizations::load(Locale{QStringLiteral("en"), std::nullopt, std::nullopt});
        globalState().setDialogs(dialogs);
        globalState().setAppController(&controller);
    }
    void TearDown() override
    {
        globalState().setAppController(nullptr);
        globalState().setDialogs(nullptr);
        StateFixture::TearDown();
    }
    void settle()
    {
        // Finished work can post events and those can start more work, so one pass may not be
        // enough. Five rounds are a fixed bound; a longer chain needs another call.
        for (int i = 0; i < 5; ++i) {
            clock.settle();
            drainEvents();
        }
    }

    VirtualClock clock;
    std::shared_ptr<RecordingDialogs> dialogs = std::make_shared<RecordingDialogs>();
    CountingController controller;
};

} // namespace vesk::test
