// The Event service: pull-point subscriptions of the channel's property events (day or night,
// the imaging preset in force, each imaging setting), with their topics described.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "ISensorController.h"
#include "Operations.h"

namespace onvif {

namespace {

using namespace soap;
using Clock = std::chrono::system_clock;

// Names the dialect twice over: on the topic of each notification sent and as the first dialect
// that GetEventProperties offers.
constexpr const char* kConcreteSet = "http://www.onvif.org/ver10/tev/topicExpression/ConcreteSet";
// The life of a pull point whose request gives no termination time, counted from the moment of the
// request.
constexpr std::chrono::seconds kDefaultLife{60};
// A later termination time is cut to this, not refused; the answer carries the time really
// granted, so the client can see the cut.
constexpr std::chrono::seconds kLongestLife{3600};
// A pull waits at most this long for a message, whatever its Timeout asks: it holds a worker.
constexpr std::chrono::milliseconds kLongestWait{5000};
// The pause between two looks at the channel's state, so a waiting pull can report a change about
// this much late.
constexpr std::chrono::milliseconds kLook{100};
// Caps the client's own MessageLimit: a limit of 500 gives at most 100 messages, a limit of 10
// gives at most 10.
constexpr std::size_t kMostMessages = 100;

// Whole seconds only, with the Z of UTC. gmtime_r fills the caller's own buffer, so calls on
// several threads do not disturb each other.
std::string utcText(Clock::time_point at) {
    const std::time_t t = Clock::to_time_t(at);
    std::tm parts{};
    gmtime_r(&t, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", &parts);
    return text;
}

// A termination time: an xs:duration from now or an xs:dateTime in UTC; the default when
// empty, the longest life at most.
std::optional<Clock::time_point> terminationOf(const std::string& text) {
    // Read once, so that the default, the check against the past and the longest life are all
    // measured from the same instant.
    const Clock::time_point now = Clock::now();
    Clock::time_point at = now + kDefaultLife;
    double seconds = 0;
    std::tm parts{};
    if (text.empty()) {
        // the default
    } else if (parseDuration(text, seconds)) {
        // A fraction of a second is dropped: PT90.7S gives 90 seconds, and PT0.5S gives none,
        // which the check below refuses as not in the future.
        at = now + std::chrono::seconds(static_cast<long long>(seconds));
    } else if (const char* end = strptime(text.c_str(), "%Y-%m-%dT%H:%M:%S", &parts)) {
        // After the seconds the text may end, carry a Z or go on with a fraction, which is
        // ignored. A zone offset such as +02:00 straight after the seconds is refused, since the
        // time is read as UTC.
        if (*end != '\0' && *end != 'Z' && *end != '.') return std::nullopt;
        // timegm takes the parts as UTC; mktime would shift them by the device's local time zone.
        at = Clock::from_time_t(timegm(&parts));
    } else {
        return std::nullopt;
    }
    // Catches a zero duration as well as a date that has passed.
    if (at <= now) return std::nullopt;
    return std::min(at, now + kLongestLife);
}

// The pull point an address names: the number after kSubscriptionPath.
int subscriptionOf(const Context& c) {
    // The path must begin with kSubscriptionPath, as it does for the operations registered under
    // it; substr throws on a path shorter than that.
    const std::string number = c.path.substr(std::string_view(kSubscriptionPath).size());
    // Digits only, so no sign or space gets through, and at most nine of them, so that stoi cannot
    // overflow an int (999999999 still fits).
    if (number.empty() || number.size() > 9 ||
        number.find_first_not_of("0123456789") != std::string::npos) {
        // The handlers hand this on to the pull points unchecked, so -1 has to stay a number that
        // no pull point is given.
        return -1;
    }
    return std::stoi(number);
}

// One fault for a malformed address, an expired pull point and one already removed, because the
// handlers do not tell these apart.
Fault unknownSubscription() {
    return sender("ter:InvalidArgVal", "no pull point at this address; it may have expired");
}

// Reads the state under a shared lock, when there is a mutex to lock, so that a change made under
// the exclusive lock is not seen half done. The lock ends with this function, so a waiting pull
// does not hold it while it sleeps.
ChannelState channelState(Context& c) {
    std::shared_lock<std::shared_mutex> device;
    if (c.changes != nullptr) device = std::shared_lock<std::shared_mutex>(*c.changes);
    ChannelState state;
    int night = 0;
    // If the controller cannot tell, dayNight keeps its initial value instead of guessing a side.
    if (c.controller.getDNState(night) == 1) state.dayNight = night != 0 ? "Night" : "Day";
    state.preset = presetInForce(c.controller);
    state.settings = currentSettings(c.controller);
    return state;
}

void simpleItems(TiXmlElement* parent, const std::string& name,
                 const std::vector<std::pair<std::string, std::string>>& items) {
    TiXmlElement* holder = add(parent, name);
    for (const auto& [item, value] : items) {
        TiXmlElement* e = add(holder, "tt:SimpleItem");
        e->SetAttribute("Name", item);
        e->SetAttribute("Value", value);
    }
}

// The prefix is added here, so n.topic holds the topic's path without it; tnssc is also the prefix
// of the topic set in getEventProperties.
void notification(TiXmlElement* parent, const Notification& n) {
    TiXmlElement* holder = add(parent, "wsnt:NotificationMessage");
    add(holder, "wsnt:Topic", "tnssc:" + n.topic)->SetAttribute("Dialect", kConcreteSet);
    TiXmlElement* message = add(add(holder, "wsnt:Message"), "tt:Message");
    // The notification's own time, not the time of the pull that delivers it.
    message->SetAttribute("UtcTime", utcText(n.at));
    message->SetAttribute("PropertyOperation", n.operation);
    simpleItems(message, "tt:Source", n.source);
    simpleItems(message, "tt:Data", n.data);
}

// One topic of the set with the description of its messages.
void topic(TiXmlElement* parent, const char* name,
           std::initializer_list<std::pair<const char*, const char*>> source,
           std::initializer_list<std::pair<const char*, const char*>> data) {
    TiXmlElement* t = add(parent, std::string("tnssc:") + name);
    // Marks the element as a topic that can be subscribed to; its parent tnssc:VideoSource lacks
    // the mark and only groups the topics.
    t->SetAttribute("wstop:topic", "true");
    TiXmlElement* description = add(t, "tt:MessageDescription");
    description->SetAttribute("IsProperty", "true");
    for (const auto& [holder, items] :
         {std::pair{"tt:Source", source}, std::pair{"tt:Data", data}}) {
        TiXmlElement* h = add(description, holder);
        for (const auto& [item, type] : items) {
            TiXmlElement* d = add(h, "tt:SimpleItemDescription");
            d->SetAttribute("Name", item);
            d->SetAttribute("Type", type);
        }
    }
}

std::optional<Fault> getEventServiceCapabilities(Context& c) {
    eventCapabilities(c.answer, "tev:Capabilities");
    return std::nullopt;
}

std::optional<Fault> getEventProperties(Context& c) {
    add(c.answer, "tev:TopicNamespaceLocation",
        "http://www.onvif.org/onvif/ver10/topics/topicns.xml");
    add(c.answer, "wsnt:FixedTopicSet", "true");
    // What is described here has to agree with the notifications sent: the item names and the
    // split into Source and Data are what a client uses to read them.
    TiXmlElement* source = add(add(c.answer, "wstop:TopicSet"), "tnssc:VideoSource");
    topic(source, "DayNight", {{"VideoSourceToken", "tt:ReferenceToken"}},
          {{"State", "xs:string"}});
    topic(source, "ImagingPreset", {{"VideoSourceToken", "tt:ReferenceToken"}},
          {{"PresetToken", "tt:ReferenceToken"}});
    topic(source, "ImagingSetting",
          {{"VideoSourceToken", "tt:ReferenceToken"}, {"Setting", "xs:string"}},
          {{"Value", "xs:string"}});
    add(c.answer, "wsnt:TopicExpressionDialect", kConcreteSet);
    add(c.answer, "wsnt:TopicExpressionDialect",
        "http://docs.oasis-open.org/wsn/t-1/TopicExpression/Concrete");
    add(c.answer, "tev:MessageContentFilterDialect",
        "http://www.onvif.org/ver10/tev/messageContentFilter/ItemFilter");
    add(c.answer, "tev:MessageContentSchemaLocation",
        "http://www.onvif.org/onvif/ver10/schema/onvif.xsd");
    return std::nullopt;
}

// The prefix comes with its colon: creation answers in wsnt, a pull in tev.
void times(TiXmlElement* parent, const std::string& prefix, Clock::time_point until) {
    add(parent, prefix + "CurrentTime", utcText(Clock::now()));
    add(parent, prefix + "TerminationTime", utcText(until));
}

std::optional<Fault> createPullPointSubscription(Context& c) {
    const std::optional<Clock::time_point> until =
        terminationOf(textOf(child(c.request, "InitialTerminationTime")));
    // Checked before create, so a refused request does not use up one of the limited pull points.
    if (!until) return invalidArg("ter:InvalidArgVal", "the termination time is not in the future");
    const std::optional<int> id = c.pullPoints.create(*until);
    if (!id) {
        return receiver("ter:Action", "too many pull points (" + std::to_string(PullPoints::kMax) +
                                          "); unsubscribe one first");
    }
    TiXmlElement* reference = add(c.answer, "tev:SubscriptionReference");
    // The id becomes the end of the address, from which subscriptionOf reads it back on each later
    // request.
    add(reference, "wsa:Address", c.base + kSubscriptionPath + std::to_string(*id));
    times(c.answer, "wsnt:", *until);
    return std::nullopt;
}

// Waits (a while at most) until there is something to say, then says it.
std::optional<Fault> pullMessages(Context& c) {
    const int id = subscriptionOf(c);
    double seconds = 0;
    if (!parseDuration(textOf(child(c.request, "Timeout")), seconds)) {
        return invalidArg("ter:InvalidArgVal", "the Timeout is no duration");
    }
    long long limit = 0;
    const std::string limitText = textOf(child(c.request, "MessageLimit"));
    // The tests run left to right: stoll sees the text only once it is known to be one to nine
    // digits, so it neither throws nor overflows. A limit of 0 is refused, as is a missing one.
    if (limitText.empty() || limitText.size() > 9 ||
        limitText.find_first_not_of("0123456789") != std::string::npos ||
        (limit = std::stoll(limitText)) < 1) {
        return invalidArg("ter:InvalidArgVal", "the MessageLimit is no positive number");
    }
    // The steady clock keeps the wait right when the wall clock is set meanwhile. PT2.5S waits up
    // to 2500 ms, PT60S only 5000 ms.
    const auto deadline =
        std::chrono::steady_clock::now() +
        std::min<std::chrono::milliseconds>(
            kLongestWait, std::chrono::milliseconds(static_cast<long long>(seconds * 1000)));
    std::vector<Notification> messages;
    const std::size_t most = std::min<std::size_t>(static_cast<std::size_t>(limit), kMostMessages);
    for (;;) {
        // The state is read afresh on each round, so changes are found by polling. The pull point
        // can vanish during the wait, hence the check every time.
        if (!c.pullPoints.take(id, channelState(c), most, messages)) return unknownSubscription();
        // Tested after the take, so even a Timeout of PT0S gets one look. Running out of time is
        // no fault: the answer then simply has no messages.
        if (!messages.empty() || std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(kLook);
    }
    // Asked after the wait, so the time reported takes in a Renew made meanwhile.
    const std::optional<Clock::time_point> until = c.pullPoints.termination(id);
    if (!until) return unknownSubscription();
    times(c.answer, "tev:", *until);
    for (const Notification& n : messages) notification(c.answer, n);
    return std::nullopt;
}

std::optional<Fault> renew(Context& c) {
    const int id = subscriptionOf(c);
    const std::optional<Clock::time_point> until =
        terminationOf(textOf(child(c.request, "TerminationTime")));
    // An empty TerminationTime is no error: it renews for the default life from now.
    if (!until) return invalidArg("ter:InvalidArgVal", "the termination time is not in the future");
    if (!c.pullPoints.renew(id, *until)) return unknownSubscription();
    // The termination time goes first here, the reverse of the order that times() writes, so that
    // helper does not fit.
    add(c.answer, "wsnt:TerminationTime", utcText(*until));
    add(c.answer, "wsnt:CurrentTime", utcText(Clock::now()));
    return std::nullopt;
}

std::optional<Fault> unsubscribe(Context& c) {
    if (!c.pullPoints.remove(subscriptionOf(c))) return unknownSubscription();
    return std::nullopt;
}

std::optional<Fault> setSynchronizationPoint(Context& c) {
    if (!c.pullPoints.synchronize(subscriptionOf(c))) return unknownSubscription();
    return std::nullopt;
}

}  // namespace

// Takes the element's name from its caller, so the same attributes can be written under another
// name elsewhere. MaxPullPoints comes from the constant that the refusal in
// createPullPointSubscription quotes.
void eventCapabilities(TiXmlElement* parent, const std::string& name) {
    TiXmlElement* caps = add(parent, name);
    caps->SetAttribute("WSSubscriptionPolicySupport", "false");
    caps->SetAttribute("WSPausableSubscriptionManagerInterfaceSupport", "false");
    caps->SetAttribute("MaxNotificationProducers", "0");
    caps->SetAttribute("MaxPullPoints", std::to_string(PullPoints::kMax));
}

// The rows are static because the returned span only points at them. Operations on one pull point
// are registered under kSubscriptionPath, which subscriptionOf relies on.
std::span<const Row> eventOperations() {
    static constexpr Row kRows[] = {
        {kEventsPath, kEventsNs, "GetServiceCapabilities", true, getEventServiceCapabilities},
        {kEventsPath, kEventsNs, "GetEventProperties", false, getEventProperties},
        {kEventsPath, kEventsNs, "CreatePullPointSubscription", false, createPullPointSubscription},
        {kSubscriptionPath, kEventsNs, "PullMessages", false, pullMessages, true},
        {kSubscriptionPath, kEventsNs, "SetSynchronizationPoint", false, setSynchronizationPoint},
        {kSubscriptionPath, kNotificationNs, "Renew", false, renew},
        {kSubscriptionPath, kNotificationNs, "Unsubscribe", false, unsubscribe},
    };
    return kRows;
}

}  // namespace onvif
