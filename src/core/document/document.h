// The edited document: the Project and its undo history. Every change of the
// model goes through a Document: an edit opens a named transaction, records
// changes (each a redo and an undo action on the project, applied at once)
// and closes the transaction, which becomes one undo step. Nested
// transactions join the outermost one, whose name is the step's label.
// UI thread only: the document has no lock and no virtual operations.
#pragma once

#include "core/model/project.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace oxle::core {

struct Caption;
struct ColorPreset;
struct LayerPieces;
struct LayerSet;
enum class LightType : std::int32_t;
enum class Primitive : std::int32_t;

struct Document {
    // One recorded change. Both actions must be present; they capture what
    // they need by value (or share one slot that holds a record while it is
    // out of the project), find their target again by id and do nothing when
    // it no longer exists.
    struct Change {
        std::string key;  // merge key (see idKey); empty never merges
        std::function<void(Project&)> redo;
        std::function<void(Project&)> undo;
        std::size_t bytes = 0;  // what the two actions keep beyond a few ids, as counted by the history
    };

    // One undo step: its name for the user and its changes in recording order.
    struct Transaction {
        std::string name;
        std::vector<Change> changes;
        std::size_t bytes = 0;  // the memory the step keeps, counted when it closes
    };

    // The settings of a composition edited as one value.
    struct CompSettings {
        std::int32_t width = 1920;
        std::int32_t height = 1080;
        FrameRate frameRate;
        Time duration = kDefaultCompDuration;
        Color background{0, 0, 0, 1};
        bool autoDuration = false;

        bool operator==(const CompSettings&) const = default;
    };

    // Opens a transaction for its lifetime: begin on construction, end on
    // destruction. Inside an open transaction it only deepens it.
    class AutoTransaction {
    public:
        AutoTransaction(Document& document, std::string name);
        ~AutoTransaction();
        AutoTransaction(const AutoTransaction&) = delete;
        AutoTransaction& operator=(const AutoTransaction&) = delete;

    private:
        Document& document_;
    };

    // The most undo steps kept after a step closes.
    static constexpr std::size_t kUndoLimit = 32;
    // The memory the undo history may keep: closing a step drops the oldest
    // steps until the rest fit, always keeping the newest.
    static constexpr std::size_t kHistoryBudget = std::size_t{1} << 30;

    bool syncingJoints = false;  // joint lines are being re-laid
    std::string notice;    // a sentence for the status line, left by the last edit that refused or adjusted something
    bool syncing = false;  // automatic durations are being brought up to date
    Time playhead;         // the application's current time; new layers of automatic-duration compositions start here
    Project project;
    std::vector<Transaction> undoSteps;            // newest last
    std::vector<Transaction> redoSteps;            // newest last
    Transaction open;                              // the transaction being recorded
    bool continued = false;                        // `open` is an undo step re-opened by continueLastTransaction
    std::uint64_t stepsDone = 0;                   // steps pushed by closing transactions, and redos
    std::uint64_t stepsUndone = 0;                 // undos
    std::int32_t depth = 0;                        // transaction nesting depth
    std::uint64_t revision = 0;                    // bumped by every notification
    std::vector<std::function<void()>> listeners;  // called in order on every notification
    std::size_t historyBudget = kHistoryBudget;    // bytes; tests set a smaller one

    // ---- Transactions and history ----

    // Opens a level; the outermost call names the step and drops changes
    // recorded while no transaction was open from the history.
    void beginTransaction(std::string name);
    // Closes a level, which must be open (a check stops the program
    // otherwise); the outermost brings automatic durations up to date and
    // pushes a non-empty step (clearing redo, keeping the newest 32 and
    // within the history budget).
    void endTransaction();
    // The memory the undo and redo steps keep, as counted against the budget.
    std::size_t historyBytes() const;
    // Reverts and drops the whole open transaction at any depth.
    void cancelTransaction();
    // Re-opens the newest undo step so that further changes join it; false
    // while a transaction is open or when there is no step.
    bool continueLastTransaction();
    // Reverts the newest step; false while a transaction is open or when there is none.
    bool undo();
    // Re-applies the newest undone step; false while a transaction is open or when there is none.
    bool redo();
    // The name of the newest redo step, empty when there is none.
    std::string redoName() const;
    // Applies the change and adds it to the open transaction, merging it into
    // the last change when both carry the same non-empty key.
    void record(Change change);
    // Bumps the revision, copies it into the project and calls the listeners.
    void notify();
    // Runs the callback on a copy of the property and records it when the
    // callback returns true and the copy differs; returns the callback's
    // result, false when the property does not resolve.
    bool mutateProperty(const PropertyRef& ref, const std::function<bool(Property&)>& fn);
    // As mutateProperty, for a whole layer.
    bool mutateLayer(ObjectId comp, ObjectId layer, const std::function<bool(Layer&)>& fn);
    // Lengthens or shortens automatic-duration compositions to their content,
    // with the layers that ran to their old end; called by endTransaction.
    void syncAutoDurations();

    // ---- Values and keyframes ----

    // Sets the value at t: a key when the property is animated, else the static value.
    bool setValue(const PropertyRef& ref, Value v, Time t);
    // Adds or replaces the key at t.
    bool setKeyframe(const PropertyRef& ref, Time t, Value v);
    // Removes the key at exactly t; the last key's value becomes the static value.
    bool removeKeyframe(const PropertyRef& ref, Time t);
    // Replaces all keys (sorted, one per time); an empty list makes the property static at its value at t.
    bool setKeyframes(const PropertyRef& ref, std::vector<Keyframe> keys, Time t);
    // Gives bezier eases to the segments between neighbouring listed keys; returns the number of eased segments.
    std::int32_t applyEaseToKeys(const std::vector<std::pair<PropertyRef, std::vector<Time>>>& targets, EaseHandle out,
                                 EaseHandle in, Time t);
    // Switches keyframing on (one key at t) or off (static at the value at t).
    bool setAnimated(const PropertyRef& ref, bool on, Time t);
    // Adds a key at t to an animated point partner that has none, when the property has a key at t.
    void keyPartnerAt(const PropertyRef& ref, Time t);
    // The partner of a 3D layer's point property or its z companion.
    std::optional<PropertyRef> pointPartnerOf(const PropertyRef& ref) const;

    // ---- Items, compositions and footage ----

    // Records the addition of an item that carries its id already; no transaction of its own.
    ObjectId addItem(Item item);
    // A new composition with the default renderer settings and the given engine.
    ObjectId createComp(std::string name, std::int32_t width, std::int32_t height, FrameRate rate, Time duration,
                        Color background, std::int64_t engine, bool autoDuration);
    // Changes a composition's settings, refitting and lengthening its layers.
    bool setCompSettings(ObjectId comp, const CompSettings& settings);
    // Deletes an item, its folder contents and the layers that show them; -1 when there is no item, else the number of
    // removed layers.
    std::int32_t removeItem(ObjectId item);
    // A new footage item with the given data.
    ObjectId importFootage(std::string name, FootageData data);
    // A new still-image footage item.
    ObjectId importFootage(std::string name, std::string path, std::int32_t width, std::int32_t height);
    // A new solid item.
    ObjectId createSolid(std::string name, Color color, std::int32_t width, std::int32_t height);
    // A new folder inside the given folder, or at the top level.
    ObjectId createFolder(std::string name, ObjectId parent);
    // Renames an item.
    bool renameItem(ObjectId item, std::string name);
    // Moves items into a folder (0: the top level), never into themselves; returns the number moved.
    std::int32_t moveItems(const std::vector<ObjectId>& items, ObjectId folder);
    // Copies a composition under the next free "Name (n)"; 0 when refused.
    ObjectId duplicateComp(ObjectId comp);
    // Attaches (non-empty path) or detaches a footage item's proxy.
    bool setFootageProxy(ObjectId item, std::string proxy, std::string stamp);
    // As setFootageProxy without an undo step; refused while a transaction is open.
    bool attachFootageProxyQuietly(ObjectId item, std::string proxy, std::string stamp);
    // Points a footage item at a new file; an empty name keeps the item's name.
    bool replaceFootage(ObjectId item, FootageData data, std::string name);
    // Replaces the whole item list and the next free id in one step of the given name.
    bool replaceItems(std::vector<Item> items, std::uint64_t nextId, std::string stepName);

    // ---- Layer creation ----

    // Inserts a finished layer at a stacking index; no transaction of its own.
    ObjectId insertLayer(ObjectId comp, Layer layer, int index);
    // Places a new layer in time: the whole composition, or from the playhead in automatic-duration compositions.
    void placeNew(Layer& layer, const CompData& comp) const;
    // A layer showing a project item (footage, composition or solid).
    ObjectId addLayer(ObjectId comp, ObjectId item, int index);
    ObjectId addSolidLayer(ObjectId comp, std::string name, Color color, Vec2 size, int index);
    ObjectId addAdjustmentLayer(ObjectId comp, std::string name, int index);
    ObjectId addNullLayer(ObjectId comp, std::string name, int index);
    // A rectangle, ellipse or star layer.
    ObjectId addShapeLayer(ObjectId comp, LayerKind kind, std::string name, Vec2 size, int index);
    ObjectId addTextLayer(ObjectId comp, std::string name, std::string text, double fontSize, int index);
    ObjectId addPathLayer(ObjectId comp, std::string name, Path path, int index);
    ObjectId addPolyline3DLayer(ObjectId comp, std::string name, Path path, int index);
    ObjectId addCameraLayer(ObjectId comp, std::string name, int index);
    ObjectId addLightLayer(ObjectId comp, std::string name, LightType type, int index);
    ObjectId addPrimitiveLayer(ObjectId comp, Primitive primitive, std::string name, int index);
    ObjectId addParticlesLayer(ObjectId comp, std::string name, int index);
    ObjectId addModelLayer(ObjectId comp, std::string name, std::string modelPath, int index);
    // One text layer per recognised caption; returns their ids in caption order.
    std::vector<ObjectId> addCaptionLayers(ObjectId comp, const std::vector<Caption>& captions);
    // A sound layer holding a synthesised voiceover of a text layer.
    ObjectId addVoiceoverLayer(ObjectId comp, ObjectId textLayer, std::string soundPath, double seconds,
                               std::string name);

    // ---- Layer switches, mattes, links, order and removal ----

    bool removeLayer(ObjectId comp, ObjectId layer);
    bool unlinkLayer(ObjectId comp, ObjectId layer);
    bool linkLayers(ObjectId comp, ObjectId a, ObjectId b);
    // Sets the sound fade (sound true) or the picture fade.
    bool setLayerFade(ObjectId comp, ObjectId layer, bool sound, LayerFade fade);
    bool setLayerBlendMode(ObjectId comp, ObjectId layer, BlendMode mode);
    // Returns the number of layers set.
    int setLayersBlendMode(ObjectId comp, const std::vector<ObjectId>& layers, BlendMode mode);
    bool setLayerAudioEnabled(ObjectId comp, ObjectId layer, bool on);
    bool setLayerAdjustment(ObjectId comp, ObjectId layer, bool on);
    bool setLayerThreeD(ObjectId comp, ObjectId layer, bool on, Time t);
    bool setLayerPhysics(ObjectId comp, ObjectId layer, bool on);
    // Sets a layer's track matte (0: none) and its mode.
    bool setLayerMatte(ObjectId comp, ObjectId layer, ObjectId matte, MatteMode mode, Time t);
    // Sets the matte and/or the mode of several layers; returns the number set.
    int setLayersMatte(ObjectId comp, const std::vector<ObjectId>& layers, std::optional<ObjectId> matte,
                       std::optional<MatteMode> mode, Time t);
    bool setLayerVisible(ObjectId comp, ObjectId layer, bool on);
    bool moveLayer(ObjectId comp, ObjectId layer, int index);
    bool moveLayers(ObjectId comp, const std::vector<ObjectId>& layers, int index);
    bool renameLayer(ObjectId comp, ObjectId layer, std::string name);

    // ---- Copying, duplicating and pasting layers ----

    // Inserts copies with new ids and remapped references; returns the new ids in insertion order.
    std::vector<ObjectId> insertLayerCopies(ObjectId comp, std::vector<Layer> layers, std::int32_t index);
    // Pastes layers from another project together with the items they need.
    std::vector<ObjectId> pasteLayersFrom(ObjectId comp, std::vector<Layer> layers, std::vector<Item> items,
                                          std::int32_t index);
    // Inserts the layers of a saved layer set with the items they need.
    std::vector<ObjectId> insertLayerSet(ObjectId comp, const LayerSet& set, std::int32_t index);
    // Duplicates layers in place; returns the copies' ids, top first.
    std::vector<ObjectId> duplicateLayers(ObjectId comp, const std::vector<ObjectId>& layers);
    // Pastes copied effects, properties, modifiers, expressions and text animator onto a layer; returns the number
    // pasted.
    std::int32_t pastePieces(ObjectId comp, ObjectId layer, const LayerPieces& pieces, std::vector<std::string>* notes);

    // ---- Effects and retiming ----

    // Adds a catalogue effect to the layer; 0 when refused.
    ObjectId addEffect(ObjectId comp, ObjectId layer, std::string_view effect);
    // Whether the catalogue effect can be added to the layer.
    bool effectFits(ObjectId comp, ObjectId layer, std::string_view effect) const;
    bool removeEffect(ObjectId comp, ObjectId layer, ObjectId effect);
    bool renameEffect(ObjectId comp, ObjectId layer, ObjectId effect, std::string name);
    bool setEffectEnabled(ObjectId comp, ObjectId layer, ObjectId effect, bool on);
    bool moveEffect(ObjectId comp, ObjectId layer, ObjectId effect, std::int32_t index);
    // The layer's retime effect, made when asked to and absent; 0 when none.
    ObjectId retimeEffect(ObjectId comp, ObjectId layer, bool create);
    // Keeps the layer's out point and start in step with its retime settings; no transaction of its own.
    void conformRetime(ObjectId comp, ObjectId layer);
    // Changes the layer and conforms its retiming; no transaction of its own.
    bool mutateRetime(ObjectId comp, ObjectId layer, const std::function<bool(Layer&)>& fn);
    // Sets a retime setting.
    bool setRetimeValue(const PropertyRef& ref, Value v, Time t);
    // Sets the two handles of the layer's retime speed curve.
    bool setRetimeCurve(ObjectId comp, ObjectId layer, EaseHandle first, EaseHandle second);

    // ---- Text, text animator and colour grade ----

    // Replaces a text layer's character style runs in a step of the given name.
    bool setCharStyles(ObjectId comp, ObjectId layer, std::vector<StyleRun> runs, std::string stepName);
    // Applies the edit to the style of each byte range (none: the whole text).
    bool changeCharStyle(ObjectId comp, ObjectId layer,
                         const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges,
                         const std::function<void(CharStyle&)>& edit, std::string stepName);
    // The number of words (or letters) a split of the text layer gives.
    static std::int64_t textPieces(const Layer& layer, bool letters);
    // A new text layer showing bytes begin..end of the text where they stood; 0 on failure.
    ObjectId copyTextPiece(ObjectId comp, ObjectId layer, std::string text, std::uint64_t begin, std::uint64_t end,
                           std::string name);
    // Splits text layers into one layer per word or letter; returns the new layers.
    std::vector<ObjectId> splitText(ObjectId comp, const std::vector<ObjectId>& layers, bool letters);
    // Returns the number of layers changed.
    int removeTextAnimator(ObjectId comp, const std::vector<ObjectId>& layers);
    // Applies the edit to each text layer's animator setup; returns the number changed.
    int changeTextAnimator(ObjectId comp, const std::vector<ObjectId>& layers,
                           const std::function<void(oxta::Setup&)>& edit, std::string stepName);
    // Gives the text layers this setup; returns the number of text layers among the ids.
    int applyTextAnimator(ObjectId comp, const std::vector<ObjectId>& layers, const oxta::Setup& setup);
    // Applies the edit to each gradable layer's grade; returns the number changed.
    int changeGrade(ObjectId comp, const std::vector<ObjectId>& layers, const std::function<void(grade::Grade&)>& edit,
                    std::string stepName);
    // Puts a colour look on the layers; returns the number that can hold one.
    int applyColorPreset(ObjectId comp, const std::vector<ObjectId>& layers, const ColorPreset& preset);

    // ---- Physics baking, joints and rig pins ----

    // Whether the layer's physics switch is on.
    static bool physicsBakeable(const Project& project, const Layer& layer);
    // Turns simulated motion into keyframes; returns the number of layers baked.
    std::int32_t bakePhysics(ObjectId comp, const std::vector<ObjectId>& layers);
    // Turns simulated letters into letter layers; returns the number made.
    std::int32_t bakeTextPhysics(ObjectId comp, const std::vector<ObjectId>& layers, bool othersStayDynamic);
    // Re-lays the joint-line layers of a composition inside the caller's step.
    void syncJointLines(ObjectId comp);
    // Lays out a rope joint's line layer.
    void layOutRopeLine(ObjectId comp, ObjectId lineLayer, const Layer& joint, const EffectInstance& effect);
    // Adds a pin to a rigging effect; returns its number, -1 when none was added.
    std::int32_t addRigPin(ObjectId comp, ObjectId layer, ObjectId effect, Vec2 rest, Vec2 position, Time t,
                           std::int32_t type);
    bool removeRigPin(ObjectId comp, ObjectId layer, ObjectId effect, std::int32_t pin);

    // ---- Pre-composing and dissolving ----

    // Moves layers into a new composition shown by one layer; returns its id, 0 when refused.
    ObjectId precompose(ObjectId comp, const std::vector<ObjectId>& layers, std::string name);
    // Replaces a composition layer by copies of its composition's layers; returns their ids.
    std::vector<ObjectId> dissolvePrecomp(ObjectId comp, ObjectId layer, std::vector<std::string>* notes);

    // ---- Expressions, modifiers and resets ----

    // Sets the expression text (empty removes it).
    bool setExpression(const PropertyRef& ref, std::string text);
    bool setExpressionEnabled(const PropertyRef& ref, bool on);
    bool addModifier(const PropertyRef& ref, std::string_view type);
    bool removeModifier(const PropertyRef& ref, std::size_t index);
    // Adds an entry to a One Frame modifier.
    bool addOneFrame(const PropertyRef& ref, std::size_t index);
    // Removes an entry of a One Frame modifier.
    bool removeOneFrame(const PropertyRef& ref, std::size_t index, std::int32_t entry);
    bool setModifierEnabled(const PropertyRef& ref, std::size_t index, bool on);
    // The value the property would have on a new layer, effect or modifier.
    std::optional<Value> propertyDefault(const PropertyRef& ref) const;
    // Sets properties to their defaults at t; returns the number set and rig pins removed.
    std::int32_t resetProperties(const std::vector<PropertyRef>& refs, Time t);

    // ---- Parenting ----

    // Parents a layer (0: none) keeping its place at t.
    bool setLayerParent(ObjectId comp, ObjectId layer, ObjectId parent, Time t);
    // Returns the number of layers parented.
    int setLayersParent(ObjectId comp, const std::vector<ObjectId>& layers, ObjectId parent, Time t);

    // ---- Layer timing ----

    // Moves a layer in time by dt.
    bool shiftLayerTime(ObjectId comp, ObjectId layer, Time dt);
    // Trims a layer to new in and out points.
    bool setLayerInOut(ObjectId comp, ObjectId layer, Time in, Time out);
    // Splits a layer at t; returns the later piece, 0 when nothing was split.
    ObjectId splitLayer(ObjectId comp, ObjectId layer, Time t);
    // Splits a layer at several times; returns the new pieces in time order.
    std::vector<ObjectId> splitLayerAt(ObjectId comp, ObjectId layer, std::vector<Time> times);
    // Removes a..b from a layer and closes the gap; returns the piece after the gap, 0 when none.
    ObjectId rippleDelete(ObjectId comp, ObjectId layer, Time a, Time b);

    // ---- Markers and work area ----

    // Stores a cleaned marker list: times clamped to the composition, sorted, one marker per time.
    bool setMarkers(ObjectId comp, std::vector<Marker> markers);
    // Places a hand marker at t, replacing any marker there.
    bool addMarker(ObjectId comp, Time t, Color color);
    // Removes the markers at exactly t.
    bool removeMarker(ObjectId comp, Time t);
    // Recolours the markers at exactly t; false when there is none.
    bool setMarkerColor(ObjectId comp, Time t, Color color);
    bool clearMarkers(ObjectId comp);
    // Replaces the markers an analysis of the source layer made.
    bool replaceAutoMarkers(ObjectId comp, ObjectId source, std::vector<Marker> markers);
    // Sets the work area, clamped to the composition; false when it would be empty.
    bool setWorkArea(ObjectId comp, Time in, Time out);
};

// A merge key: the prefix, ":" and each id in decimal, then ":" and the suffix when there is one.
std::string idKey(std::string_view prefix, std::initializer_list<ObjectId> ids, std::string_view suffix = {});

// Writes v as the key at t, keeping an existing key's interpolation and eases.
void upsertKeyframe(Property& property, Time t, const Value& v);

// The one-line text form of composition settings ("newComp" in the settings file).
std::string compSettingsToText(const Document::CompSettings& settings);
// Reads the text form; any invalid field gives the defaults, whole.
Document::CompSettings compSettingsFromText(std::string_view text);

}  // namespace oxle::core
