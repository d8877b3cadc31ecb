#include "shell/TermsContent.h"

#include "BuildSettings.h"

namespace TermsContent {

namespace {

QList<Section> buildSections()
{
    const std::pair<const char16_t *, const char16_t *> texts[] = {
        {u"Acceptance of these terms",
         u"These terms are an agreement between you and Orvelo, the provider of Orvelo Desktop and "
         u"its companion browser extension (the apps). By installing, launching or using the apps "
         u"you agree to these terms and to the Orvelo privacy policy. If you use the apps for an "
         u"organisation, you confirm that you may accept these terms on its behalf."},
        {u"Eligibility",
         u"You may use the apps only if you are at least 16 years old and are allowed to enter into "
         u"this agreement where you live. The apps are meant for work: your account is provided by "
         u"an organisation that runs an Orvelo server, and that organisation decides who may sign in."},
        {u"The service",
         u"The apps take and annotate screenshots, record the screen, record and publish "
         u"step-by-step procedures, track working time, show construction drawings and keep daily "
         u"site reports. They work together with the Orvelo server of your organisation, which "
         u"stores what you send to it. Features may change as the service develops."},
        {u"Workplace monitoring — what the apps record",
         u"While you run a timer that you started on this computer, the apps take screenshots at "
         u"the interval your organisation sets and count keyboard and mouse activity to compute an "
         u"activity level between 0 and 100. They count input events; they do not record what you "
         u"type. Screenshots, activity levels and the names of the applications you use are sent "
         u"to your organisation's server and can be seen by the people your organisation allows. "
         u"Nothing is recorded while no timer runs. You can pause or stop the timer at any time, "
         u"and your organisation must tell you how it uses this information."},
        {u"Optional media and recordings",
         u"Screen recordings, the camera bubble, the microphone and system audio are used only when "
         u"you start them. Recordings stay on this computer unless you choose to share or upload "
         u"them. Make sure the people and content you record have agreed to be recorded."},
        {u"AI assistant",
         u"Some features can ask your organisation's server to describe a screenshot or to help "
         u"with text. They are off unless switched on. Suggestions may be wrong or incomplete; "
         u"check them before you rely on them or publish them."},
        {u"Your account, pairing and security",
         u"You sign in through your organisation's server in your browser. The apps keep the "
         u"resulting key in the keyring of your desktop, never in plain files. Keep your computer "
         u"account secure, pair the browser extension only with browsers you control, and sign out "
         u"when you no longer use the apps on this computer."},
        {u"Data, privacy and your rights",
         u"Your organisation controls the data on its server; questions about that data and your "
         u"rights under data-protection law go to your organisation first. Orvelo processes "
         u"personal data only as the privacy policy describes. Crash reports, when you allow them, "
         u"are stripped of names, addresses, paths and file names on this computer before they are "
         u"sent."},
        {u"Acceptable use",
         u"Do not use the apps to record people without their knowledge where the law requires it, "
         u"to break the law, to infringe the rights of others, to access systems you are not allowed "
         u"to use, or to interfere with the service or its security."},
        {u"Software updates",
         u"The apps may check for updates and install them after verifying that they come from "
         u"Orvelo. Some updates may be needed to keep using the service."},
        {u"Intellectual property",
         u"The apps and their content belong to Orvelo and its licensors and are licensed, not "
         u"sold. Screenshots, recordings, procedures and reports you create belong to you or your "
         u"organisation."},
        {u"Disclaimer and liability",
         u"The apps are provided as they are. To the extent the law allows, Orvelo gives no "
         u"warranty that they are free of errors and is not liable for indirect or consequential "
         u"losses or for lost data, profits or business. Nothing in these terms limits liability "
         u"that cannot be limited by law."},
        {u"Termination and suspension",
         u"You may stop using the apps at any time by signing out and removing them. Your "
         u"organisation may end your access, and Orvelo may suspend access that breaks these terms "
         u"or endangers the service."},
        {u"Governing law and disputes",
         u"These terms are governed by the laws named in your organisation's agreement with "
         u"Orvelo. Where no such agreement applies, the courts at Orvelo's registered seat decide "
         u"disputes, without prejudice to any mandatory protection you enjoy where you live."},
        {u"Changes to these terms",
         u"Orvelo may update these terms. When the version changes, the apps show the new terms "
         u"and ask you to accept them before you continue."},
        {u"Contact",
         u"Questions about these terms: Orvelo, legal department, legal@orvelo.com. Questions "
         u"about your account or your organisation's data: your organisation's administrator."},
    };
    QList<Section> sections;
    for (const auto &[title, body] : texts)
        sections.append({QUuid::createUuid(), QString::fromUtf16(title), QString::fromUtf16(body)});
    return sections;
}

} // namespace

const QList<Section> &sections()
{
    static const QList<Section> built = buildSections();
    return built;
}

QUrl onlineURL()
{
    return QUrl(QStringLiteral("https://") + QString::fromLatin1(BuildSettings::documentationHost) +
                QStringLiteral("/docs/legal/terms-and-conditions"));
}

} // namespace TermsContent
