// GlobalParams: the process-wide settings object of the object model.  It
// reads no settings file: the file layer has no setting that a file could
// change.  One object is made by the document class with its first document
// and deleted with its last (the caller serialises that); globalParams
// points at it.
//
// Ownership: the creator owns it.  No failure.
#pragma once

class GlobalParams {
public:
    // cfgFileName is accepted for the callers' sake and not read.
    explicit GlobalParams(const char* cfgFileName);
    ~GlobalParams();
    GlobalParams(const GlobalParams&) = delete;
    GlobalParams& operator=(const GlobalParams&) = delete;

    // Base-14 font set-up: nothing to do, fonts are never rendered here.
    void setupBaseFonts(const char* dir);
};

extern GlobalParams* globalParams;
