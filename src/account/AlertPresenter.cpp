/*
 * Holds the process-wide presenter as a plain pointer, without owning it.
 */
#include "account/AlertPresenter.h"

namespace {
AlertPresenter* g_presenter = nullptr;
}

AlertPresenter* AlertPresenter::shared() { return g_presenter; }
void AlertPresenter::setShared(AlertPresenter* presenter) { g_presenter = presenter; }
