// The application side of the scripting API: everything a script command
// needs that the document alone cannot give (the open composition, the
// current time and selections, the log, files, rendering and export, footage
// relinking and proxies, saved-look folders, the AI tools and background
// work). The application derives its own host; the base keeps the view state
// in its own members and refuses everything else with a fixed sentence, so
// scripts also run where no application is attached (tests, tools).
// UI thread only, like every script command.
#pragma once

#include "core/model/project.h"

#include <array>
#include <string>
#include <utility>
#include <vector>

namespace oxle::script {

// The selected keys of one property: its reference and the times of its selected keys.
using KeySelection = std::pair<core::PropertyRef, std::vector<core::Time>>;

// One point of an AI Mask prompt: x and y in 0..1 of the picture, then 1 to
// include the spot or 0 to exclude it.
using MaskPoint = std::array<double, 3>;

// Operations that can fail return false (or 0, or an empty value) and put a
// user-facing sentence into `error` when it is not null, replacing what it
// held; the calling command throws that sentence as the script's error.
class Host {
public:
    virtual ~Host();

    // The composition open in the viewer, 0 when none.
    virtual core::ObjectId activeComp() const;
    virtual void setActiveComp(core::ObjectId comp);
    virtual core::Time time() const;
    virtual void setTime(core::Time t);
    // The selected layers of the active composition.
    virtual std::vector<core::ObjectId> selection() const;
    virtual void setSelection(const std::vector<core::ObjectId>& layers);

    virtual void log(const std::string& text);
    // Shows the text to the user; the base hands it to log.
    virtual void alert(const std::string& text);

    // The open project file, empty when the project was never saved.
    virtual std::string projectPath() const;
    virtual bool save(std::string* error);
    virtual bool openProject(const std::string& path, std::string* error);
    // The id of the new project item, 0 on failure.
    virtual core::ObjectId importFile(const std::string& path, std::string* error);
    virtual bool renderFrame(core::ObjectId comp, core::Time t, const std::string& path, std::string* error);
    // Starts a render with the export options given as JSON text.
    virtual bool startExport(core::ObjectId comp, const std::string& options, std::string* error);

    virtual std::vector<KeySelection> selectedKeys() const;
    virtual void setSelectedKeys(const std::vector<KeySelection>& keys);

    virtual bool replaceFootage(core::ObjectId item, const std::string& path, std::string* error);
    // How many footage items were relinked: the item itself and other missing
    // items moved the same way; 0 on failure.
    virtual int relinkFootage(core::ObjectId item, const std::string& path, std::string* error);
    virtual bool footageMissing(core::ObjectId item) const;
    // Queues a proxy job; true when it was queued.
    virtual bool createProxy(core::ObjectId item, std::string* error);
    // "queued", "making", "ready", "missing" or "none".
    virtual std::string proxyState(core::ObjectId item) const;

    virtual std::string looksFolder() const;
    virtual std::string layerSetsFolder() const;

    virtual bool startCaptions(core::ObjectId comp, core::ObjectId layer, std::string* error);
    virtual bool startAutoCut(core::ObjectId comp, core::ObjectId layer, std::string* error);
    virtual bool aiMaskPoints(core::ObjectId comp, core::ObjectId layer, core::ObjectId effect, core::Time t,
                              const std::vector<MaskPoint>& points, std::string* error);
    // Starts tracking the mask through the footage; `forward` true tracks
    // towards the end, false towards the start.
    virtual bool aiMaskTrack(core::ObjectId comp, core::ObjectId layer, core::ObjectId effect, bool forward,
                             std::string* error);
    // A sentence describing the background jobs now running.
    virtual std::string backgroundWork() const;

protected:
    core::ObjectId storedComp;
    core::Time storedTime;
    std::vector<core::ObjectId> storedSelection;
    std::vector<KeySelection> storedKeys;
};

}  // namespace oxle::script
