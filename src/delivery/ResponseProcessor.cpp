#include "delivery/ResponseProcessor.h"

ResponseProcessor::ResponseProcessor(QObject* parent) : QObject(parent) {}

ResponseProcessor& ResponseProcessor::shared() {
    static ResponseProcessor* instance = new ResponseProcessor;
    return *instance;
}

void ResponseProcessor::process(const TranscriptionResponse& response) {
    if (route_) route_(response);
    emit processed(response);
}
