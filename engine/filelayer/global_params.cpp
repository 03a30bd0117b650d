/*
 * Defines globalParams, null until set, and GlobalParams methods that do nothing.
 */
#include "engine/filelayer/global_params.h"

GlobalParams* globalParams = nullptr;

GlobalParams::GlobalParams(const char*) {}
GlobalParams::~GlobalParams() = default;
void GlobalParams::setupBaseFonts(const char*) {}
