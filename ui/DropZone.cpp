/*
 * Takes a file by drop or by click and reports it through one of two callbacks. A drop must hold
 * exactly one file; a click opens an asynchronous dialog. Both paths end in offer, which checks
 * the file's type and the session's state and then calls either onRejected or onFileChosen.
 * Nothing is loaded or started here, and the text in message is only painted, not set.
 */
#include "ui/DropZone.h"

#include "ui/CardLook.h"
#include "ui/Fonts.h"
#include "ui/Palette.h"

namespace
{
const juce::String oneFileAtATime ("Drop one file at a time");
const juce::String typeNotSupported ("This file type isn't supported");
const juce::String alreadyRunning ("A transcription is already running");
} // namespace

DropZoneComponent::DropZoneComponent (qv::TranscriptionSession& transcriptionSession) : session (transcriptionSession)
{
    // The dialog returns at once and reports later, so done is copied into the callback. After a
    // cancel the result is an empty File, which mouseUp filters out.
    launchChooser = [] (juce::FileChooser& dialog, int flags, std::function<void (const juce::File&)> done)
    { dialog.launchAsync (flags, [done] (const juce::FileChooser& finished) { done (finished.getResult()); }); };
}

DropZoneComponent::~DropZoneComponent() = default;

const juce::StringArray& DropZoneComponent::acceptedExtensions()
{
    // Entries must be lower case with their dot, because typeRefusalFor lowers the file's
    // extension before an exact comparison. The text in paint names the number of formats, so it
    // has to change with this list.
    static const juce::StringArray extensions { ".mp3", ".wav",  ".m4a", ".flac", ".ogg",  ".aiff", ".aif", ".aac",
                                                ".mp4", ".mov",  ".opus", ".webm", ".mkv",  ".avi", ".mpeg", ".mpg",
                                                ".3gp", ".flv", ".weba", ".oga",  ".ogv",  ".caf", ".wma" };
    return extensions;
}

juce::String DropZoneComponent::chooserPatterns()
{
    juce::StringArray patterns;

    for (const auto& extension : acceptedExtensions())
        patterns.add ("*" + extension);

    return patterns.joinIntoString (";");
}

// "Take.WAV" is looked up as ".wav" and passes; a name without an extension gives an empty text,
// which is not in the list, and is refused.
juce::String DropZoneComponent::typeRefusalFor (const juce::File& file)
{
    // A folder named like an audio file is still a folder.
    if (file.isDirectory() || ! acceptedExtensions().contains (file.getFileExtension().toLowerCase()))
        return typeNotSupported;

    return {};
}

bool DropZoneComponent::isSessionBusy() const
{
    const auto state = session.state;
    return state == qv::TranscriptionSession::uploading || state == qv::TranscriptionSession::processing
        || state == qv::TranscriptionSession::downloading || state == qv::TranscriptionSession::upgrading;
}

bool DropZoneComponent::isInterestedInFileDrag (const juce::StringArray& files)
{
    // Accepts drags that will be refused later, because JUCE delivers a drop only to a target that
    // showed interest. Turning them away here would leave the user without a reason.
    return ! files.isEmpty();
}

void DropZoneComponent::offer (const juce::File& file)
{
    auto refusal = typeRefusalFor (file);

    // The session is checked again although mouseUp has done so, since a transcription may have
    // started while the dialog was open. A wrong type is reported ahead of a busy session.
    if (refusal.isEmpty() && isSessionBusy())
        refusal = alreadyRunning;

    if (refusal.isNotEmpty())
    {
        if (onRejected)
            onRejected (refusal);

        return;
    }

    if (onFileChosen)
        onFileChosen (file);
}

void DropZoneComponent::filesDropped (const juce::StringArray& files, int, int)
{
    if (files.size() != 1)
    {
        if (onRejected)
            onRejected (oneFileAtATime);

        return;
    }

    offer (juce::File (files[0]));
}

void DropZoneComponent::mouseUp (const juce::MouseEvent& event)
{
    // JUCE still lists the released button in the event's modifiers, so this singles out left
    // clicks. Releasing outside the component or after a drag opens nothing.
    if (! event.mods.isLeftButtonDown() || ! getLocalBounds().contains (event.getPosition())
        || event.mouseWasDraggedSinceMouseDown())
        return;

    if (isSessionBusy())
    {
        if (onRejected)
            onRejected (alreadyRunning);

        return;
    }

    // The dialog needs its FileChooser alive until it finishes, hence a member and not a local.
    // Assigning a new one destroys the one before.
    chooser = std::make_unique<juce::FileChooser> ("Choose an audio or video file", juce::File(), chooserPatterns(),
                                                   true, false, nullptr);

    // The callback can arrive after the component has gone, so it holds a SafePointer instead of
    // this. The choice goes through offer because the dialog's filter does not replace the type
    // check.
    launchChooser (*chooser, juce::FileBrowserComponent::openMode | juce::FileBrowserComponent::canSelectFiles,
                   [safe = juce::Component::SafePointer<DropZoneComponent> (this)] (const juce::File& result)
                   {
                       if (safe != nullptr && result != juce::File())
                           safe->offer (result);
                   });
}

juce::MouseCursor DropZoneComponent::getMouseCursor()
{
    return juce::MouseCursor::PointingHandCursor;
}

void DropZoneComponent::paint (juce::Graphics& g)
{
    const auto w = (float) getWidth();
    const auto h = (float) getHeight();
    const auto card = juce::Rectangle<float> (6.0f, 6.0f, juce::jmax (0.0f, w - 12.0f), juce::jmax (0.0f, h - 12.0f));

    g.setColour (cvn::entryCardFill);
    g.fillRoundedRectangle (card, 18.0f);
    qv::drawDashedRoundedRect (g, card, 18.0f, 2.0f, cvn::dashedBorder);

    // A refusal takes two more lines; the icon gives way first when room is short.
    const auto messageHeight = message.isNotEmpty() ? 44.0f : 0.0f;
    // At 200 px high without a message the icon shows, and the 108 px block starts at 46. With a
    // message the limit rises to 212, so the icon goes and the two 44 px text blocks start at 56.
    const auto showIcon = h >= 168.0f + messageHeight;
    auto top = juce::jmax (14.0f, (h - (showIcon ? 108.0f : 44.0f) - messageHeight) / 2.0f);

    if (showIcon)
    {
        qv::drawIconTile (g, { w / 2.0f - 26.0f, top, 52.0f, 52.0f });

        const auto cx = w / 2.0f;
        const auto cy = top + 26.0f;
        juce::Path glyph;
        // Three strokes around the tile's centre: the shaft, the arrow head and the tray below.
        // They stay within 8 px of the centre each way.
        glyph.startNewSubPath (cx, cy + 5.0f);
        glyph.lineTo (cx, cy - 8.0f);
        glyph.startNewSubPath (cx - 6.0f, cy - 2.0f);
        glyph.lineTo (cx, cy - 8.0f);
        glyph.lineTo (cx + 6.0f, cy - 2.0f);
        glyph.startNewSubPath (cx - 8.0f, cy + 5.0f);
        glyph.lineTo (cx - 8.0f, cy + 8.0f);
        glyph.lineTo (cx + 8.0f, cy + 8.0f);
        glyph.lineTo (cx + 8.0f, cy + 5.0f);
        g.setColour (cvn::indigo.withAlpha ((juce::uint8) 0xD9));
        g.strokePath (glyph, juce::PathStrokeType (1.8f, juce::PathStrokeType::curved, juce::PathStrokeType::rounded));
        // The 52 px tile plus a 12 px gap, the same 64 px by which the block heights 108 and 44
        // above differ.
        top += 64.0f;
    }

    g.setColour (cvn::textMain);
    g.setFont (cvn::uiFont (17.0f, cvn::FontWeight::semiBold));
    g.drawText ("Drop your audio or video to transcribe", juce::Rectangle<float> (0.0f, top, w, 22.0f),
                juce::Justification::centred, true);

    g.setColour (cvn::textFaint);
    g.setFont (cvn::uiFont (13.0f, cvn::FontWeight::regular));
    g.drawText (juce::String::fromUTF8 (u8"WAV · MP3 · MP4 · MOV — audio & video · 23 formats · click to browse"),
                juce::Rectangle<float> (0.0f, top + 26.0f, w, 18.0f), juce::Justification::centred, true);

    if (message.isNotEmpty())
    {
        g.setColour (cvn::warnAmber);
        g.setFont (cvn::uiFont (13.0f, cvn::FontWeight::regular));
        g.drawFittedText (
            message, juce::Rectangle<float> (24.0f, top + 52.0f, juce::jmax (0.0f, w - 48.0f), 36.0f).toNearestInt(),
            juce::Justification::centredTop, 2);
    }
}
