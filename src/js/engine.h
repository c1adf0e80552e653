// Process-wide start of the JavaScript engine.
// The engine runs one context per thread; every global (`Realm`) made on a
// thread lives in that thread's context. See realm.h.
#pragma once

namespace oxle::js {

// Starts the engine once for the process; any thread may call it any number of
// times. Returns false when the engine can't start, in which case every realm
// reports that it failed to start. Realms call it themselves.
bool startEngine();

}  // namespace oxle::js
