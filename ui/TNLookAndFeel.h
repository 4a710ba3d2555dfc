#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

#include "app/IconFont.h"

/** The program's look and feel: five role colours that a recipe can replace,
    the three text fonts compiled into the program, the framework colours
    derived from the palette, and its own drawing of buttons (chosen by
    component name: the main view's and the cookbook's buttons show icon
    glyphs), text editors, labels, sliders, tooltips, property panels,
    progress bars and window buttons. The main window creates it, installs
    it as the default look and feel and owns it; views reach it through
    juce::Desktop's default look and feel.

    Message thread only.
*/
class TNLookAndFeel : public juce::LookAndFeel_V3
{
public:
    /** The palette's roles, by index. */
    enum PaletteRole
    {
        text = 0,
        secondary = 1,
        accent = 2,
        panel = 3,
        background = 4
    };

    TNLookAndFeel();
    ~TNLookAndFeel() override;

    /** Fills the default palette when it is empty, rebuilds the fonts at
        height 25 and sets the colour table from the palette. */
    void applyPalette();

    /** Replaces the palette from colour texts ("5e5e5e", "0x805e71e8", ...),
        fills it up to five entries with lighter copies of the last one, then
        applies it. */
    void setPalette (juce::StringArray colourTexts);

    juce::Array<juce::Colour> getPalette() const      { return palette; }

    /** A palette entry, transparent black when the palette lacks it. */
    juce::Colour getPaletteColour (int index) const    { return palette[index]; }

    void setRegularFont (const juce::Font& font)       { regularFont = font.withHeight (25.0f); }
    void setBoldFont (const juce::Font& font)          { boldFont = font.withHeight (25.0f); }
    void setLabelFont (const juce::Font& font)         { labelFont = font.withHeight (25.0f); }

    /** The contrast of two colours by WCAG 2 (1 to 21), both taken as opaque. */
    static double contrastRatio (juce::Colour a, juce::Colour b);

    /** The colour moved toward black or white (whichever the background
        leaves more room for) just far enough to stand at the ratio against
        the background, with a little to spare; the colour itself where it
        already does. Its alpha is kept; the rest is taken as opaque. */
    static juce::Colour readableOn (juce::Colour colour, juce::Colour background, double minimumRatio);

    /** What a result's text (a file's name or verdict, the footer's lines)
        and a disabled control's text or glyph stand at, at least. */
    static constexpr double resultTextContrast = 4.5, disabledControlContrast = 3.0;

    /** Reads one colour text the way setPalette does. */
    static juce::Colour readColourText (const juce::String& text);

    /** The default look and feel as a TNLookAndFeel, or nullptr when another is installed. */
    static TNLookAndFeel* getDefault();

    juce::Font regularFont, boldFont, labelFont;
    juce::Array<juce::Colour> palette;

    static constexpr const char* defaultPaletteText = "5e5e5e,777777,5E71E8,eeeeee,ffffff";

    //==============================================================================
    /** How drawButtonText draws a button: a glyph of the icon font (placed at a
        point or centred in an area) with an optional caption, or, with no
        glyph, the button's own text. */
    struct ButtonFace
    {
        enum class Placement { text, at, centred, centredAtScale };

        Placement placement = Placement::text;
        juce::String glyph;
        float size = 0.0f;
        juce::Colour colour;
        juce::Point<int> topLeft;           // for Placement::at
        juce::Rectangle<int> area;          // for the centred placements
        juce::String caption;               // drawn under the glyph ("Run", "Cancel")
    };

    /** The face of a button by its component name, then by its text; t is
        its text colour before any fading. */
    static ButtonFace chooseButtonFace (const juce::String& componentName, const juce::String& buttonText,
                                        int width, int height, bool toggled, juce::Colour t);

    /** The font height of a plain button text that is textWidth pixels wide at height 25. */
    static float fitButtonTextHeight (int textWidth, int buttonWidth);

    /** The laid-out text of a tooltip, in that colour. */
    static juce::TextLayout layoutTooltip (const juce::String& text, juce::Colour colour);

    //==============================================================================
    void drawButtonBackground (juce::Graphics&, juce::Button&, const juce::Colour& backgroundColour,
                               bool isHighlighted, bool isDown) override;
    void drawButtonText (juce::Graphics&, juce::TextButton&, bool isHighlighted, bool isDown) override;
    void drawTickBox (juce::Graphics&, juce::Component&, float x, float y, float w, float h,
                      bool ticked, bool isEnabled, bool isHighlighted, bool isDown) override;

    void fillTextEditorBackground (juce::Graphics&, int width, int height, juce::TextEditor&) override;
    void drawTextEditorOutline (juce::Graphics&, int width, int height, juce::TextEditor&) override;

    void drawTreeviewPlusMinusBox (juce::Graphics&, const juce::Rectangle<float>& area,
                                   juce::Colour backgroundColour, bool isOpen, bool isMouseOver) override;
    bool areLinesDrawnForTreeView (juce::TreeView&) override        { return false; }
    int getTreeViewIndentSize (juce::TreeView&) override            { return 0; }

    void drawAlertBox (juce::Graphics&, juce::AlertWindow&, const juce::Rectangle<int>& textArea, juce::TextLayout&) override;

    void drawPopupMenuItem (juce::Graphics&, const juce::Rectangle<int>& area,
                            bool isSeparator, bool isActive, bool isHighlighted, bool isTicked, bool hasSubMenu,
                            const juce::String& text, const juce::String& shortcutKeyText,
                            const juce::Drawable* icon, const juce::Colour* textColour) override;
    juce::Font getPopupMenuFont() override;

    void drawLabel (juce::Graphics&, juce::Label&) override;
    /** A file field's browse button shows a folder glyph: JUCE's "..." at the
        size a short button text gets would read as a dash. */
    juce::Button* createFilenameComponentBrowseButton (const juce::String& text) override;
    static constexpr const char* fileBrowseButtonName = "fileBrowseButton";
    static constexpr float largestLabelHeight = 20.0f, smallestLabelHeight = 12.0f;

    void drawLinearSlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPos, float minSliderPos, float maxSliderPos,
                           const juce::Slider::SliderStyle, juce::Slider&) override;
    void drawLinearSliderBackground (juce::Graphics&, int x, int y, int width, int height,
                                     float sliderPos, float minSliderPos, float maxSliderPos,
                                     const juce::Slider::SliderStyle, juce::Slider&) override;
    void drawLinearSliderThumb (juce::Graphics&, int x, int y, int width, int height,
                                float sliderPos, float minSliderPos, float maxSliderPos,
                                const juce::Slider::SliderStyle, juce::Slider&) override;
    void drawRotarySlider (juce::Graphics&, int x, int y, int width, int height,
                           float sliderPosProportional, float rotaryStartAngle, float rotaryEndAngle,
                           juce::Slider&) override;

    void drawDocumentWindowTitleBar (juce::DocumentWindow&, juce::Graphics&, int w, int h,
                                     int titleSpaceX, int titleSpaceW,
                                     const juce::Image* icon, bool drawTitleTextOnLeft) override;
    juce::Button* createDocumentWindowButton (int buttonType) override;

    juce::Rectangle<int> getTooltipBounds (const juce::String& tipText, juce::Point<int> screenPos,
                                           juce::Rectangle<int> parentArea) override;
    void drawTooltip (juce::Graphics&, const juce::String& text, int width, int height) override;

    void drawPropertyPanelSectionHeader (juce::Graphics&, const juce::String& name, bool isOpen, int width, int height) override;
    void drawPropertyComponentBackground (juce::Graphics&, int width, int height, juce::PropertyComponent&) override;
    void drawPropertyComponentLabel (juce::Graphics&, int width, int height, juce::PropertyComponent&) override;
    juce::Rectangle<int> getPropertyComponentContentPosition (juce::PropertyComponent&) override;
    int getPropertyPanelSectionHeaderHeight (const juce::String& sectionTitle) override;

    void drawTableHeaderBackground (juce::Graphics&, juce::TableHeaderComponent&) override;

    void drawConcertinaPanelHeader (juce::Graphics&, const juce::Rectangle<int>& area,
                                    bool isMouseOver, bool isMouseDown,
                                    juce::ConcertinaPanel&, juce::Component& panel) override;

    void drawProgressBar (juce::Graphics&, juce::ProgressBar&, int width, int height,
                          double progress, const juce::String& textToShow) override;

    juce::Path getSidePanelDismissButtonShape (juce::SidePanel&) override;

    //==============================================================================
    /** A round title-bar button: a coloured circle whose glyph shows under the mouse. */
    class OSXWindowButton : public juce::Button
    {
    public:
        OSXWindowButton (const juce::String& name, juce::Colour colour,
                         const juce::Path& normalShape, const juce::Path& toggledShape);

        void paintButton (juce::Graphics&, bool isHighlighted, bool isDown) override;

        juce::Colour colour;
        juce::Path normalShape, toggledShape;
    };

private:
    // How a button's background is painted: its fill, on the panel colour
    // when it is disabled (the views that hold buttons paint that colour;
    // standing on it, what the text is painted on is known, and the text can
    // be held readable against it), under the secondary overlay when it is
    // hovered transparent or toggled.
    struct ButtonGround
    {
        juce::Colour fill, base, overlay;       // base and overlay transparent where there is none
    };

    ButtonGround buttonGround (const juce::Button&, bool isHighlighted, bool isDown) const;

    void drawRoundThumb (juce::Graphics&, float x, float y, float diameter, juce::Colour colour, float thickness);
    void drawLinearProgress (juce::Graphics&, int width, int height, double progress, const juce::String& text);
    void drawCircularProgress (juce::Graphics&, juce::ProgressBar&, int width, int height, const juce::String& text);

    juce::SharedResourcePointer<IconFont> iconFont;

    JUCE_DECLARE_NON_COPYABLE_WITH_LEAK_DETECTOR (TNLookAndFeel)
};
