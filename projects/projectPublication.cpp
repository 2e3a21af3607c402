// Publication and preview of a project: the publisher of its site profile's kind run as a
// background transfer with a timestamped log, and the preview page with the images of the
// project folder.
#include "projects/projects.h"
#include "model/kelPicsImages.h"
#include "platform/clock.h"
#include "platform/folders.h"
#include "platform/mainThread.h"
#include "publish/WordPressPublisher.h"
#include "publish/WordPressRestPublisher.h"
#include "settings/publisherInfo.h"
#include "publish/publishers.h"
#include "render/kelPicsUtils.h"
#include "render/xslPageBuilder.h"
#include "settings/settings.h"

namespace kelpics {

void TKelPicsProject::AddLogLine(const std::string& text) { log_.push_back(FormatShortDateLongTime(Now()) + ": " + text); }

void TKelPicsProject::PublicationError(const std::string& text) {
    AddLogLine(text);
    if (OnError) OnError(text);
}

void TKelPicsProject::PublicationProgress(const std::string& text) {
    AddLogLine(text);
    if (OnProgress) OnProgress(text);
}

void TKelPicsProject::PublicationDone(TKelPicsSettings* settings) {
    publishing_ = false;
    // The blog's categories go to the live profile, when it is still there.
    if (auto* blog = dynamic_cast<TWordPressPublisher*>(publisher_.get()); blog && settings) {
        auto* info = dynamic_cast<TWordPressPublisherInfo*>(settings->Publishers().FindById(blog->ProfileId()));
        if (info) info->Categories().AddStrings(blog->ServerCategories().Items());
    }
    if (publisher_ && !publisher_->GetResponse().Failed()) {
        const TPublisherResponse& response = publisher_->GetResponse();
        publishedUrl_ = response.PublishedUrl();
        if (publisher_->ProfileSupportsDraft()) {
            postDetails_.PublishedUrl = response.PublishedUrl();
            postDetails_.DraftUrl = response.EditUrl();
            postDetails_.Draft = publisher_->IsDraft();
        }
        // The post on the blog, so that the next publication there updates it.
        if (auto* blog = dynamic_cast<TWordPressPublisher*>(publisher_.get())) {
            TPublishedPost record;
            record.PostId = blog->GetResponse().PostId();
            record.ProfileId = blog->ProfileId();
            record.EndPoint = publishedEndPoint_;
            record.Link = blog->GetResponse().PostLink();
            record.Created = blog->GetResponse().PostCreated();
            record.Connection = blog->UsedConnection();
            record.Folder = ProjectFolderKey(folder_);
            for (const auto& name : blog->Categories()) record.Categories.push_back(name);
            record.Tags = published_ ? published_->Tags() : std::string();
            record.Images = blog->PublishedImages();
            if (!record.PostId.empty() && !record.EndPoint.empty()) publishedPost_ = std::move(record);
            droppedRecordNote_.clear();
        }
    } else if (auto* blog = dynamic_cast<TWordPressPublisher*>(publisher_.get());
               blog && (blog->PostGone() || blog->PostNotOurs())) {
        // The blog has no such post any more, or its post of that id is another article's: the
        // next publication makes a new one. Any other failure (a wrong password, the network,
        // a cancellation) leaves the record as it was.
        droppedRecordNote_ = blog->GetResponse().ErrorText();
        droppedRecordProfile_ = blog->ProfileId();
        publishedPost_.Clear();
    }
    if (OnFinished) OnFinished();
}

void TKelPicsProject::Publish(TKelPicsSettings& settings, bool draft, IMainThread& mainThread, bool asNewPost) {
    if (publishing_) {
        // The running publication reads this article and owns the publisher: leave both be.
        if (OnError) OnError("A publication of this article is still running");
        return;
    }
    ResolveAgainst(settings_, settings);
    log_.clear();
    publisher_.reset();
    // What is uploaded is made from the captures and the marks as they are now.
    try {
        MakeWebImagesCurrent();
    } catch (const Exception& e) {
        PublicationError(e.what());
        PublicationDone(nullptr);
        return;
    }

    // The worker reads a copy of the article taken now: the window goes on editing (and
    // storing) this one while the publication runs.
    {
        xml::Document doc;
        doc.SetRoot(instruction_.WriteXml(doc));
        published_ = std::make_unique<TKelInstruction>();
        published_->ReadXml(doc.Root());
    }
    TPublisherInfo* profile = settings_.ProfileAs<TPublisherInfo>();
    if (profile && profile->Type() == 0) {
        auto native = std::make_unique<TKelPicsPublisher>(published_.get(), folder_, profile);
        native->Tags = published_->Tags();
        publisher_ = std::move(native);
    } else if (profile && profile->Type() == 1) {
        // Over the REST API or XML-RPC, as the profile's connection and the blog decide.
        auto blog = std::make_unique<TWordPressRestPublisher>(published_.get(), folder_, profile);
        blog->SetLayoutItem(settings_.LayoutAs<TXslLayout>());
        for (const auto& c : categories_) blog->Categories().Add(c);
        if (auto* info = dynamic_cast<TWordPressPublisherInfo*>(profile)) {
            blog->CaFile = info->CaFile();
            blog->FeaturedScreen = info->FeaturedScreen();
        }
        publishedEndPoint_ = BlogEndPoint(*profile);
        if (!asNewPost && UpdatesPostOn(*profile)) {
            blog->UpdatePostId = publishedPost_.PostId;
            blog->Recorded = publishedPost_.Images;
            blog->RecordedLink = publishedPost_.Link;
            blog->RecordedCreated = publishedPost_.Created;
        }
        publisher_ = std::move(blog);
    }
    if (!publisher_) {
        PublicationError("Destination site is not specified");
        PublicationDone(nullptr);
        return;
    }
    publisher_->SetDraft(draft);
    publisher_->AssignProxy(&settings.Proxy());
    auto thread = std::make_unique<TTransferThread>(publisher_.get(), mainThread);
    thread->OnError = [this](TTransferThread*, const std::string& text) { PublicationError(text); };
    thread->OnProgress = [this](TTransferThread*, const std::string& text) { PublicationProgress(text); };
    // The settings own the profiles for the whole run; the profile itself may be replaced or
    // deleted while the publication runs, so it is looked up again at the end.
    thread->OnDone = [this, &settings](TTransferThread*) { PublicationDone(&settings); };
    publishing_ = true;
    TTransferThread::Start(std::move(thread));
}

bool TKelPicsProject::UpdatesPostOn(const TPublisherInfo& profile) const {
    return publishedPost_.IsOn(profile) && publishedPost_.UpdateRefusal(folder_).empty();
}

std::string TKelPicsProject::PostRecordNote(const TPublisherInfo& profile) const {
    if (publishedPost_.IsOn(profile)) {
        const std::string why = publishedPost_.UpdateRefusal(folder_);
        if (!why.empty())
            return "This article's record names post " + publishedPost_.PostId + " of the blog, but " + why +
                   ": it is published as a new post.";
    }
    return droppedRecordProfile_ == profile.Id() ? droppedRecordNote_ : std::string();
}

std::string TKelPicsProject::ImageAddress(const std::string& fileName) const {
    const std::string path = ExistingScreenFile(folder_, fileName);
    return path.empty() ? std::string() : FileUrl(path);
}

std::string TKelPicsProject::BuildPreview() {
    MakeWebImagesCurrent();
    TXslPreviewPageBuilder builder(instruction_);
    TPublisherInfo* profile = settings_.ProfileAs<TPublisherInfo>();
    if (profile && profile->Type() == 1) builder.SetLayout(settings_.LayoutAs<TXslLayout>());
    builder.SetOnImageSource(
        [this](TXslInstructionPageBuilder&, const std::string& fileName) { return ImageAddress(fileName); });
    if (profile) builder.SetMaxWidth(profile->MaxWidth());
    return builder.BuildPage();
}

}  // namespace kelpics
