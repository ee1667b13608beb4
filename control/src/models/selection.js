'use strict';
// The recognition-model rules are the main page's own script, loaded here as it is (not copied)
// so that the page and the service always pick the same model. In the source tree it sits in
// frontend/; an installed layout ships it beside the control service's resources.
const { requireFrontendFile } = require('../util/frontend-file');

// The namespace is frozen: it is exported as it is.
module.exports = requireFrontendFile('model-selection.js', 'the model selection rules');
