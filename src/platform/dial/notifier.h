#pragma once
#include <QList>
#include <QString>
#include <functional>
#include <utility>

namespace korrin {

// A short message about the line for the user, with the answers it offers.
struct Notice {
    QString summary;
    QString body;
    QList<std::pair<QString, QString>> actions;   // key, label
};

// Tells the user about the line without stopping the program: nothing here
// waits for an answer.
class Notifier {
public:
    using ActionHandler = std::function<void(const QString& key)>;
    virtual ~Notifier() = default;
    // Shows the notice; onAction gets the key of the answer chosen, at most
    // once, and never after the notice was withdrawn.
    virtual int notify(const Notice& notice, ActionHandler onAction) = 0;
    // Takes a notice away when it no longer applies.
    virtual void withdraw(int id) = 0;
};

// Records notices and plays the user's answers, for tests.
class RecordingNotifier : public Notifier {
public:
    struct Shown {
        int id;
        Notice notice;
        ActionHandler onAction;
        bool withdrawn = false;
    };
    int notify(const Notice& notice, ActionHandler onAction) override
    {
        shown.append({++lastId, notice, std::move(onAction)});
        return lastId;
    }
    void withdraw(int id) override
    {
        for (Shown& s : shown)
            if (s.id == id)
                s.withdrawn = true;
    }
    // The user picks an answer of a notice that is still up; false when there is none.
    bool choose(int id, const QString& key)
    {
        for (Shown& s : shown) {
            if (s.id == id && !s.withdrawn && s.onAction) {
                auto handler = std::move(s.onAction);
                s.onAction = nullptr;
                s.withdrawn = true;
                handler(key);
                return true;
            }
        }
        return false;
    }
    const Shown* last() const { return shown.isEmpty() ? nullptr : &shown.last(); }

    QList<Shown> shown;
    int lastId = 0;
};

} // namespace korrin
