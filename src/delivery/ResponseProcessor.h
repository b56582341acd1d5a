#pragma once
#include "transcription/TranscriptionResponse.h"

#include <QObject>
#include <functional>

// Delivers a finished transcription by its mode: text into the application in
// front, actions to the voice actions, keywords to on-screen highlighting.
// Main thread; returns at once.
class ResponseProcessor : public QObject {
    Q_OBJECT
public:
    using Route = std::function<void(const TranscriptionResponse&)>;

    explicit ResponseProcessor(QObject* parent = nullptr);
    static ResponseProcessor& shared();

    void process(const TranscriptionResponse& response);
    // Where results go; the delivery subsystem installs its routes here.
    void setRoute(Route route) { route_ = std::move(route); }

signals:
    void processed(const TranscriptionResponse& response);

private:
    Route route_;
};
