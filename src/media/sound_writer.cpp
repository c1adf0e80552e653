/*
 * Encodes sound samples into an MP3 or 24-bit WAV file through FFmpeg. create() hands out a writer
 * only once open() has set up the container, encoder and file and written the header. addAudio()
 * then passes samples through pending_ to the file, and finish() ends the queue, writes the
 * trailer and closes the file.
 */
#include "media/sound_writer.h"

#include "media/av_handles.h"
#include "media/encoding.h"

namespace oxle::media {

namespace {

constexpr std::int64_t kMp3BitRate = 320000;
constexpr const char* kMp3Encoder = "libmp3lame";

// MP3 is looked up by library name, so another MP3 encoder in the FFmpeg build does not count; any
// other codec value gives PCM. Null when the build lacks the encoder.
const AVCodec* findEncoder(AudioCodec codec) {
    return codec == AudioCodec::Mp3 ? avcodec_find_encoder_by_name(kMp3Encoder)
                                    : avcodec_find_encoder(AV_CODEC_ID_PCM_S24LE);
}

class FfAudioWriter final : public AudioWriter {
public:
    ~FfAudioWriter() override {
        // Ends a file the caller left unfinished; errors are lost here, so call finish() to learn
        // of them.
        if (headerWritten_ && !finished_) finish(nullptr);
    }

    bool open(const std::string& path, AudioCodec codec, std::string* error);
    bool addAudio(const float* samples, std::int64_t frames, std::string* error) override;
    bool finish(std::string* error) override;

private:
    OutputPtr output_;
    CodecContextPtr codec_;
    AVStream* stream_ = nullptr;
    PacketPtr packet_;
    SoundQueue pending_;
    bool headerWritten_ = false;
    bool finished_ = false;
};

bool FfAudioWriter::open(const std::string& path, AudioCodec codec, std::string* error) {
    const bool mp3 = codec == AudioCodec::Mp3;
    AVFormatContext* made = nullptr;
    // The container follows the codec, not the path: "a.wav" with Mp3 still gets MP3 content.
    int r = avformat_alloc_output_context2(&made, nullptr, mp3 ? "mp3" : "wav", path.c_str());
    if (r < 0 || !made) return keepFirstError(error, "Cannot set up the file", r < 0 ? r : AVERROR(ENOMEM));
    output_.reset(made);
    const AVCodec* encoder = findEncoder(codec);
    if (!encoder) return keepFirstError(error, mp3 ? "No MP3 encoder" : "No WAV encoder");
    codec_.reset(avcodec_alloc_context3(encoder));
    if (!codec_) return keepFirstError(error, "Cannot open the sound encoder", AVERROR(ENOMEM));
    setUpSoundCodec(*codec_, mp3, kMp3BitRate, (output_->oformat->flags & AVFMT_GLOBALHEADER) != 0);
    r = avcodec_open2(codec_.get(), encoder, nullptr);
    if (r < 0) return keepFirstError(error, "Cannot open the sound encoder", r);
    stream_ = avformat_new_stream(output_.get(), nullptr);
    if (!stream_) return keepFirstError(error, "Cannot set up the file", AVERROR(ENOMEM));
    // Copied after the encoder is opened, because opening can fill in parameters such as the extra
    // data.
    avcodec_parameters_from_context(stream_->codecpar, codec_.get());
    stream_->time_base = codec_->time_base;
    if (!(output_->oformat->flags & AVFMT_NOFILE)) {
        r = avio_open(&output_->pb, path.c_str(), AVIO_FLAG_WRITE);
        if (r < 0) return keepFirstError(error, "Cannot create the sound file", r);
    }
    r = avformat_write_header(output_.get(), nullptr);
    if (r < 0) return keepFirstError(error, "Cannot write the file header", r);
    headerWritten_ = true;
    packet_.reset(av_packet_alloc());
    if (!packet_) return keepFirstError(error, "Sound buffer", AVERROR(ENOMEM));
    pending_.start(codec_.get(), stream_, "Cannot write to the sound file");
    return true;
}

bool FfAudioWriter::addAudio(const float* samples, std::int64_t frames, std::string* error) {
    // Comes before the state check, so an empty call succeeds even after finish().
    if (frames <= 0) return true;
    if (finished_ || !pending_.started()) return keepFirstError(error, "Encoding failed");
    pending_.append(samples, frames);
    return pending_.drain(*output_, *packet_, false, error);
}

bool FfAudioWriter::finish(std::string* error) {
    if (finished_) return true;
    // Set before the work, so the destructor does not repeat a finish that failed.
    finished_ = true;
    if (!headerWritten_) return true;
    bool ok = true;
    // packet_ is null when its allocation failed in open() after the header was written; the
    // trailer still follows.
    if (packet_) ok = pending_.finish(*output_, *packet_, error);
    // Needs the file still open: the WAV trailer goes back to fill in sizes in the header.
    const int r = av_write_trailer(output_.get());
    if (r < 0) ok = keepFirstError(error, "Cannot finalize the sound file", r);
    if (!(output_->oformat->flags & AVFMT_NOFILE)) avio_closep(&output_->pb);
    return ok;
}

}  // namespace

std::unique_ptr<AudioWriter> AudioWriter::create(const std::string& path, AudioCodec codec, std::string* error) {
    auto writer = std::make_unique<FfAudioWriter>();
    if (!writer->open(path, codec, error)) return nullptr;
    return writer;
}

// Looks the encoder up without opening it, so create() can still fail.
bool audioExportSupported(AudioCodec codec) { return findEncoder(codec) != nullptr; }

}  // namespace oxle::media
