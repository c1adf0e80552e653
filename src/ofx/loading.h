// Loading and describing OpenFX plug-ins, preparing their instances, their
// choice menus, and the queue of plug-in messages for the main loop.
// Thread rule: any thread. loadPlugin holds the plug-in's mutex while it
// sends actions; prepareInstance and instanceMenus take no lock (callers hold
// the plug-in's mutex); the message state has a mutex of its own, taken last.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "ofx/host.h"
#include "oxp/console.h"

namespace oxle::ofx {

// One message of a plug-in; the record is the native plug-in host's.
using PluginMessage = oxp::PluginMessage;

// Every queued message in arrival order; the queue is left empty.
std::vector<PluginMessage> takePluginMessages();
// The instance's persistent message, or an empty one (key 0).
PluginMessage persistentMessage(std::uint64_t key);

namespace detail {

// The choice menu of one parameter.
struct Menu {
    std::vector<std::string> options;  // labels
    std::vector<std::string> enums;    // values
    std::vector<std::int32_t> order;   // display order; empty unless given for every option
};

// The described plug-in index of the binary at path, or null with the
// reason in error. Failures before the plug-in is ready are tried again on
// the next call.
LoadedPlugin* loadPlugin(const std::string& path, int index, std::string* error = nullptr);
// "OfxImageEffectContextFilter", "...General", "...Generator" in that
// preference, or empty.
std::string pickContext(const PropertySet& descriptor);
// The deepest of "OfxBitDepthFloat", "OfxBitDepthShort" and "OfxBitDepthByte"
// that the descriptor supports; float when it declares none, empty when it
// declares only depths this host cannot give.
std::string pickPixelDepth(const PropertySet& descriptor);
// Bytes per component of a depth this host gives (4, 2 or 1).
int depthBytes(std::string_view depth);
// Sets the instance and clip properties of an instance copied from the
// plug-in's context descriptor; sends no action.
void prepareInstance(Effect& instance, const LoadedPlugin& plugin, int width, int height, double scale, double rate);
std::map<std::string, Menu> instanceMenus(const Effect& instance);
// Queues a crash report; a non-zero key keeps it as that instance's
// persistent message.
void reportCrash(const PluginMessage& message);
// Queues a plug-in's message unless its text is empty or is the last text
// queued for the same instance key.
void queueMessage(const PluginMessage& message);
// Makes the message the instance's persistent one and queues it, unless it
// already is (same text and level).
void setPersistentMessage(const PluginMessage& message);
void clearPersistentMessage(std::uint64_t key);

}  // namespace detail
}  // namespace oxle::ofx
