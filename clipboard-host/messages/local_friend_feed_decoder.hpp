// Kept only for the feed route's include: remove once the route includes
// feed_answer_decoder.hpp itself.
#pragma once

#include "clipboard-host/messages/feed_answer_decoder.hpp"
