#include "support/PendingEngineSymbols.inc"
