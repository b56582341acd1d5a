#pragma once
// Registers the compiled-in resources of the core library (needed once per process,
// since the library is static).
void initWispertailResources();
