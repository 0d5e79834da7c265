/*
 * Turns component callbacks into lines of a journal owned by the test, so recorders that share one
 * journal also show their order relative to each other. The journal is held by reference and must
 * outlive each recorder.
 */
#pragma once

#include <string>
#include <vector>

#include "engine/core/Component.h"
#include "engine/core/GameObject.h"

// A component that writes every handler call into a shared journal as "<tag>.<Handler>".
class Recorder : public engine::Component {
 public:
    Recorder(std::vector<std::string>& journal, std::string tag)
        : journal_(journal), tag_(std::move(tag)) {}

    // Off by default, so a recorder takes pointer events only where a test asks for them.
    bool pointer = false;
    bool HandlesPointer() const override { return pointer; }

 protected:
    void Awake() override { Note("Awake"); }
    void OnEnable() override { Note("OnEnable"); }
    void Start() override { Note("Start"); }
    void Update() override { Note("Update"); }
    void OnDisable() override { Note("OnDisable"); }
    void OnDestroy() override { Note("OnDestroy"); }
    void OnPress() override { Note("OnPress"); }
    void OnRelease() override { Note("OnRelease"); }
    void OnTap() override { Note("OnTap"); }

 private:
    void Note(const char* what) { journal_.push_back(tag_ + "." + what); }
    std::vector<std::string>& journal_;
    std::string tag_;
};
