# The skinned toolkit (dialog base and layout, drawing helpers, buttons, label, message
# box) is part of tessary_app and draws through the framework.
target_link_libraries(tessary_app PUBLIC tessary_framework)
