#include "recording/AacStreamEncoder.h"

#include "platform/PrivateFiles.h"

#include "recording/LibavAacOutput.h"
#include "recording/SerialQueue.h"

#include <QFile>

#include <cstdio>
#include <vector>

std::shared_ptr<AacStreamEncoder> AacStreamEncoder::create(const QString& outputPath, int sampleRate) {
    // Nothing of libav is touched here (the recording's start, on the main thread): the
    // first encode opens the coder on the worker, loading the libraries there if the
    // preload has not, while the samples queue behind it.
    return std::shared_ptr<AacStreamEncoder>(new AacStreamEncoder(outputPath, sampleRate));
}

AacStreamEncoder::AacStreamEncoder(const QString& outputPath, int sampleRate)
    : outputPath_(outputPath), sampleRate_(sampleRate),
      worker_(std::make_unique<SerialQueue>(QStringLiteral("AacStreamEncoder"))) {}

AacStreamEncoder::~AacStreamEncoder() {
    abandon();
    worker_->shutdown();
}

void AacStreamEncoder::append(const float* samples, int frames) {
    if (!samples || frames <= 0 || failed_.load()) return;
    std::lock_guard lock(stateMutex_);
    if (state_ != State::recording) return;
    framesAppended_ += frames;
    // The caller's buffer is only borrowed; the worker gets its own copy.
    auto copy = std::make_shared<std::vector<float>>(samples, samples + frames);
    worker_->async([this, copy] { encode(copy->data(), static_cast<int>(copy->size())); });
}

QString AacStreamEncoder::finish(QByteArray* encoded) {
    std::lock_guard control(controlMutex_);
    {
        std::lock_guard lock(stateMutex_);
        if (state_ != State::recording) return result_;
        // From here on appends are refused, so the completion is the last work queued.
        state_ = State::finished;
    }
    QString result;
    QByteArray bytes;
    worker_->async([this, &result, &bytes] { result = complete(&bytes); });
    worker_->drain();
    if (result.isEmpty()) {
        if (encoded) *encoded = std::move(bytes);
        else result = saveFile(outputPath_, bytes);
    }
    result_ = result;
    return result_;
}

QString AacStreamEncoder::saveFile(const QString& path, const QByteArray& bytes) {
    const QString partial = path + QStringLiteral(".part");
    QString error;
    if (!PrivateFiles::createFile(partial, &error)) return error;
    QFile file(partial);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(bytes) != bytes.size() ||
        !file.flush()) {
        error = file.errorString();
        file.close();
        QFile::remove(partial);
        return error.isEmpty() ? QStringLiteral("Could not write the output") : error;
    }
    file.close();
    // The rename replaces an older file at `path` in one step.
    if (::rename(QFile::encodeName(partial).constData(), QFile::encodeName(path).constData()) != 0) {
        QFile::remove(partial);
        return QStringLiteral("Could not move the output into place");
    }
    return {};
}

void AacStreamEncoder::abandon() {
    std::lock_guard control(controlMutex_);
    {
        std::lock_guard lock(stateMutex_);
        if (state_ != State::recording) return;
        state_ = State::abandoned;
    }
    dropping_ = true;
    worker_->async([this] { discard(); });
    worker_->drain();
    result_ = QStringLiteral("The recording was abandoned");
}

void AacStreamEncoder::encode(const float* samples, int frames) {
    if (dropping_.load() || failed_.load()) return;
    QString error;
    if (!output_) {
        output_ = std::make_unique<LibavAacOutput>();
        error = output_->openInMemory(QFile::encodeName(outputPath_), sampleRate_, 1);
    }
    if (error.isEmpty()) error = output_->write(&samples, frames);
    if (error.isEmpty()) return;
    // Remembered for finish(); nothing of this recording is encoded after it.
    error_ = error;
    failed_ = true;
    output_.reset();
}

QString AacStreamEncoder::complete(QByteArray* encoded) {
    if (failed_.load()) return error_;
    if (!output_) return QStringLiteral("No audio was recorded");
    const QString error = output_->finish();
    if (error.isEmpty()) *encoded = output_->takeMemory();
    output_.reset();
    return error;
}

void AacStreamEncoder::discard() { output_.reset(); }
