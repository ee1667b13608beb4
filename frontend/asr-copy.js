// Recognition-model copy, read by the model pages.
const MurlexAsrCopy = MurlexLocaleData.asrCopy || {};
