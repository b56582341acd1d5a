/*
 * Creates the one shared service object on first use.
 */
#include "transcription/ErrorHandlingService.h"

ErrorHandlingService& ErrorHandlingService::shared() {
    static ErrorHandlingService* instance = new ErrorHandlingService;
    return *instance;
}
